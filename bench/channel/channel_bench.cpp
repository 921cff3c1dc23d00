// The command channel against a bare WebKitGTK script-message handler with reply, in the
// same run: each round runs both sides, each in a fresh child process; medians and
// ratios are printed. Run under a display (xvfb-run -a).
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_page.hpp"
#include "bench_sides.hpp"

namespace channel_bench {

double wall_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void report(int out, double start_ms, const nlohmann::json& done) {
    const nlohmann::json figures = {
        {"startup_ms", done.at("firstScript").get<double>() - start_ms},
        {"small_ms", done.at("small").get<double>()},
        {"large_ms", done.at("large").get<double>()},
        {"bytes", done.at("bytes").get<double>()},
    };
    const std::string line = figures.dump() + "\n";
    if (write(out, line.data(), line.size()) < 0) std::perror("write");
}

namespace {

struct Figures {
    double startup_ms = 0, small_ms = 0, large_mb_s = 0;
};

std::optional<Figures> run_side(void (*side)(int, double)) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        side(fds[1], wall_ms());
    }
    close(fds[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (line.empty()) return std::nullopt;
    const auto figures = nlohmann::json::parse(line);
    const double megabytes = figures.at("bytes").get<double>() / 1e6;
    return Figures{figures.at("startup_ms").get<double>(), figures.at("small_ms").get<double>(),
                   megabytes / (figures.at("large_ms").get<double>() / 1000.0)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

}  // namespace channel_bench

int main(int argc, char** argv) {
    using namespace channel_bench;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The shell keeps its web data under the data home; keep it out of the user's.
    const std::string data_home = std::string(g_get_tmp_dir()) + "/channel-bench-data";
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);

    constexpr int kSides = 3;
    const char* const names[kSides] = {"shell", "reference", "tuned reference"};
    std::vector<double> startup[kSides], small[kSides], large[kSides];
    void (*sides[kSides])(int, double) = {run_shell_side, run_reference_side, run_tuned_reference_side};
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        // The sides take turns going first, so none gains from another's warm caches.
        for (int turn = 0; turn < kSides; ++turn) {
            const int side = (turn + round) % kSides;
            const auto figures = run_side(sides[side]);
            if (!figures) {
                std::fprintf(stderr, "%s side gave no figures\n", names[side]);
                return 1;
            }
            if (round == 0) continue;
            startup[side].push_back(figures->startup_ms);
            small[side].push_back(figures->small_ms);
            large[side].push_back(figures->large_mb_s);
        }
    }
    std::printf("channel bench, median of %d rounds (%d small calls, %d calls of 2.8 MiB)\n", rounds, kSmallCalls,
                kLargeCalls);
    const double s_small = median(small[0]), s_large = median(large[0]), s_startup = median(startup[0]);
    std::printf("%-30s %10s %10s %10s\n", "", "small (ms)", "large MB/s", "start (ms)");
    for (int side = 0; side < kSides; ++side) {
        std::printf("%-30s %10.1f %10.1f %10.1f\n", names[side], median(small[side]), median(large[side]),
                    median(startup[side]));
    }
    std::printf("per small call (ms): shell %.4f\n", s_small / kSmallCalls);
    std::printf("%-30s %10s %10s %10s\n", "shell / reference", "<= 0.9", ">= 0.8", "<= 1.05");
    for (int side = 1; side < kSides; ++side) {
        std::printf("%-30s %10.3f %10.3f %10.3f\n", names[side], s_small / median(small[side]),
                    s_large / median(large[side]), s_startup / median(startup[side]));
    }
    return 0;
}
