// The command channel against a bare WebKitGTK script-message handler with reply, in the
// same run: each round runs both sides, each in a fresh child process; medians and
// ratios are printed. Each round also times the machine's floor for a small call: a bare
// round trip over a socket pair between two processes that wait in poll. Run under a
// display (xvfb-run -a).
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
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
    if (done.contains("error")) {
        std::fprintf(stderr, "the bench page failed: %s\n", done["error"].get<std::string>().c_str());
        return;
    }
    const nlohmann::json figures = {
        {"startup_ms", done.at("firstScript").get<double>() - start_ms},
        {"small_ms", done.at("small").get<double>()},
        {"large_ms", done.at("large").get<double>()},
        {"large_bytes", done.at("largeBytes").get<double>()},
        {"bytes_ms", done.at("bytes").get<double>()},
        {"bytes_bytes", done.at("bytesBytes").get<double>()},
    };
    const std::string line = figures.dump() + "\n";
    if (write(out, line.data(), line.size()) < 0) std::perror("write");
}

namespace {

// One side's figures of one round, in the order of kFigures.
constexpr int kFigureCount = 4;
using Figures = std::array<double, kFigureCount>;

struct FigureName {
    const char* name;
    const char* unit;
    int digits;  // printed after the point
};
constexpr FigureName kFigures[kFigureCount] = {
    {"small call round trip", "ms", 4},
    {"2.8 MiB string argument", "MB/s", 1},
    {"2.8 MiB Uint8Array argument", "MB/s", 1},
    {"start-up to the first script", "ms", 1},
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
    const auto rate = [&](const char* bytes, const char* ms) {
        return figures.at(bytes).get<double>() / 1e6 / (figures.at(ms).get<double>() / 1000.0);
    };
    return Figures{figures.at("small_ms").get<double>() / kSmallCalls, rate("large_bytes", "large_ms"),
                   rate("bytes_bytes", "bytes_ms"), figures.at("startup_ms").get<double>()};
}

// Milliseconds per round trip of 16 bytes to an echoing child and back, both ends waking
// from poll as the two main loops do.
std::optional<double> socket_floor_ms() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        char buffer[64];
        for (;;) {
            pollfd ready{ends[1], POLLIN, 0};
            poll(&ready, 1, -1);
            const ssize_t n = read(ends[1], buffer, sizeof buffer);
            if (n <= 0 || write(ends[1], buffer, static_cast<std::size_t>(n)) != n) _exit(0);
        }
    }
    close(ends[1]);
    char message[16] = {};
    bool sound = true;
    const double start = wall_ms();
    for (int trip = 0; sound && trip < kSmallCalls; ++trip) {
        pollfd ready{ends[0], POLLIN, 0};
        sound = write(ends[0], message, sizeof message) == sizeof message && poll(&ready, 1, -1) == 1 &&
                read(ends[0], message, sizeof message) == sizeof message;
    }
    const double elapsed = wall_ms() - start;
    close(ends[0]);
    waitpid(child, nullptr, 0);
    if (!sound) return std::nullopt;
    return elapsed / kSmallCalls;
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
    const char* const names[kSides] = {"shell", "bare handler", "bare, JSON text"};
    std::vector<double> samples[kSides][kFigureCount];
    std::vector<double> floor_samples;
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
            for (int figure = 0; figure < kFigureCount; ++figure) samples[side][figure].push_back((*figures)[figure]);
        }
        const auto floor = socket_floor_ms();
        if (!floor) {
            std::fprintf(stderr, "the socket pair floor gave no figure\n");
            return 1;
        }
        if (round > 0) floor_samples.push_back(*floor);
    }
    std::printf("channel bench, medians of %d interleaved rounds (%d small calls; %d calls of 2.8 MiB each kind)\n",
                rounds, kSmallCalls, kLargeCalls);
    std::printf("ratio: shell / baseline (above 1 the shell is faster for MB/s, slower for ms)\n");
    std::printf("%-30s %5s %10s %13s %7s %16s %7s\n", "figure", "unit", names[0], names[1], "ratio", names[2], "ratio");
    for (int figure = 0; figure < kFigureCount; ++figure) {
        const double shell = median(samples[0][figure]);
        const double bare = median(samples[1][figure]);
        const double tuned = median(samples[2][figure]);
        const int digits = kFigures[figure].digits;
        std::printf("%-30s %5s %10.*f %13.*f %7.3f %16.*f %7.3f\n", kFigures[figure].name, kFigures[figure].unit, digits,
                    shell, digits, bare, shell / bare, digits, tuned, shell / tuned);
    }
    const double floor = median(floor_samples);
    const double small = median(samples[0][0]);
    std::printf("floor of a small call: a bare socket pair round trip between two processes %.4f ms; "
                "the shell's small call is %.2fx it, the bare handler's %.2fx\n",
                floor, small / floor, median(samples[1][0]) / floor);
    return 0;
}
