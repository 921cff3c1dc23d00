// The app-store install bridge against the engine's own download, in the same run: a 64 MiB
// installer from the sandbox's local HTTPS server, streamed by the page script into the
// app-store slot (Base64 chunks, then installed through the recording pkexec stub), and the
// same file fetched by a bare WebKitGTK program's WebKitDownload. The rounds alternate the
// two and which goes first; medians and the ratio are printed. Run through the e2e launcher:
//   tests/e2e/sandbox.sh BUILD/tests/e2e/host-names.txt BUILD/bin/bridge_bench [rounds]
#include "tests/e2e/harness/e2e_test.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

int g_rounds = 5;
constexpr std::size_t kInstallerSize = std::size_t{64} << 20;
constexpr std::string_view kStorePath = "/app/morvik-desktop";
constexpr std::string_view kInstallerPath = "/files/tavlo-bench.deb";
constexpr auto kRoundLimit = std::chrono::seconds(300);

// Bytes that neither compress nor repeat (xorshift).
std::string installer_body() {
    std::string body(kInstallerSize, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (char& byte : body) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return body;
}

// With the e2e pages' bridge client, the page times one install from the request to the
// bridge's "verifying" (every byte is in the slot) and to its last state.
constexpr std::string_view kStorePage = R"JS(
      send({ op: 'hello' });
      await waitFor((d) => d.op === 'hello');
      const start = performance.now();
      send({ op: 'install', key: 'bench', url: 'INSTALLER' });
      await waitFor((d) => d.op === 'state' && d.state === 'verifying');
      const streamed = performance.now();
      const last = await ended('bench');
      const done = performance.now();
      const final = replies.find((d) => d.op === 'progress' && d.rate === 0);
      await e2e.report('bridge', { stream_ms: streamed - start, install_ms: done - start, state: last.state,
                                   reason: last.reason || '', received: final ? final.received : 0 });
)JS";

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double mb_per_s(double ms) { return static_cast<double>(kInstallerSize) / 1e6 / (ms / 1000.0); }

class BridgeBench : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }

    // The shell's round: a fresh program on the app-store page; the stream's milliseconds.
    std::optional<double> shell_round(int round) {
        auto& program = start_program({.args = {https(hosts::app, std::string(kStorePath))}});
        const auto result = platform().wait_result("bridge", static_cast<std::size_t>(round), kRoundLimit);
        program.stop();
        if (!result) return std::nullopt;
        const auto& value = result->value;
        EXPECT_EQ(value["state"], "installed") << value.dump();
        EXPECT_EQ(value["received"], kInstallerSize);
        if (value["state"] != "installed") return std::nullopt;
        install_ms.push_back(value["install_ms"].get<double>());
        return value["stream_ms"].get<double>();
    }

    // The engine's round: the bare program's download of the same file from the same server.
    std::optional<double> engine_round() {
        const std::string folder = root + "/engine-download";
        std::filesystem::create_directories(folder);
        auto finished = test_support::run_to_end(
            {{TAVLO_BENCH_ENGINE_DOWNLOAD, https(hosts::app, "/files/warm.bin"), https(hosts::app, kInstallerPath), folder},
             environment({{"DISPLAY", display().name()}}),
             {}},
            kRoundLimit);
        std::filesystem::remove_all(folder);
        EXPECT_TRUE(finished && finished->status == 0) << (finished ? finished->err : finished.error());
        if (!finished || finished->status != 0) return std::nullopt;
        std::istringstream line(finished->out);
        double ms = 0;
        std::size_t bytes = 0;
        line >> ms >> bytes;
        EXPECT_EQ(bytes, kInstallerSize);
        if (bytes != kInstallerSize) return std::nullopt;
        return ms;
    }

    std::vector<double> install_ms;
};

TEST_F(BridgeBench, installer_through_the_page_script_against_the_engine_download) {
    const Reply file{.body = installer_body(), .content_type = "application/octet-stream",
                     .headers = {{"Cache-Control", "no-store"}}};
    platform().reply(kInstallerPath, file);
    platform().reply("/files/warm.bin", {.body = "warm", .content_type = "application/octet-stream",
                                         .headers = {{"Cache-Control", "no-store"}}});
    std::string page = std::string(morvik_bridge_client()) + std::string(kStorePage);
    page.replace(page.find("INSTALLER"), 9, kInstallerPath);
    platform().page(hosts::app, kStorePath, script_page(page));

    std::vector<double> shell_ms, engine_ms;
    int shell_runs = 0;
    // Round 0 warms the caches; the two sides take turns going first.
    for (int round = 0; round <= g_rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool shell_side = (turn + round) % 2 == 0;
            const auto ms = shell_side ? shell_round(++shell_runs) : engine_round();
            ASSERT_TRUE(ms) << (shell_side ? "the bridge" : "the engine download") << " gave no figure";
            if (round > 0) (shell_side ? shell_ms : engine_ms).push_back(*ms);
        }
    }
    EXPECT_EQ(stub_calls().size(), static_cast<std::size_t>(shell_runs)) << "one pkexec call per install";

    const double shell = mb_per_s(median(shell_ms)), engine = mb_per_s(median(engine_ms));
    std::printf("bridge bench, medians of %d interleaved rounds, one 64 MiB installer over local HTTPS\n", g_rounds);
    std::printf("%-48s %10s\n", "", "MB/s");
    std::printf("%-48s %10.1f\n", "page script -> app-store slot (to verifying)", shell);
    std::printf("%-48s %10.1f\n", "engine's own download (WebKitDownload)", engine);
    std::printf("%-48s %10.3f\n", "ratio bridge / engine", shell / engine);
    std::printf("%-48s %10.1f\n", "bridge with the install step (stub)", mb_per_s(median(install_ms)));
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) e2e::g_rounds = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
