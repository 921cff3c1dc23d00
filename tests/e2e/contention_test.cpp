// Twenty processes at once against one keyring and one sign-in directory, round after round:
// mint and forget through the sign-in library (as the platform's other programs run them)
// and the program's two switches. After every round: each answer is one of the sign-in
// words; the keyring holds, whole and valid, the record of the last mint the platform saw
// (none when a sign-out came after it); every sign-out sent the record that was there; no
// device lock is left; and the signed-out marker never went back.
#include "tests/e2e/harness/e2e_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

constexpr int rounds = 8;

enum class Op { Mint, Forget, State, SignOut };
// One round's twenty processes.
constexpr std::pair<Op, int> round_mix[] = {{Op::Mint, 6}, {Op::Forget, 5}, {Op::State, 4}, {Op::SignOut, 5}};

// What the fake platform hands out for one mint: its access text names the record.
constexpr std::string_view ticket_prefix = "one-time-ticket-for-";  // a ticket is 16 bytes or more
std::string user_of(std::string_view access) { return "u-" + std::string(access); }
std::string refresh_of(std::string_view access) { return "refresh-token-" + std::string(access); }

struct ProcessRun {
    Op op;
    std::string access;  // a mint's, unique in the test
    std::unique_ptr<SpawnedProcess> process;
    std::optional<int> status;
};

const std::string signed_in = "shared sign-in: signed in\n";
const std::string signed_out = "shared sign-in: signed out\n";
const std::string removed = "shared sign-in: signed out (record removed)\n";
const std::string no_record = "shared sign-in: signed out (no record)\n";
const std::string busy_line = "shared sign-in: sign-out failed (busy)\n";

// Reads the marker file again and again while a round runs; keeps every whole reading (a
// reader may meet the file while it is rewritten: empty or cut short).
class MarkerWatch {
public:
    explicit MarkerWatch(std::string path)
        : thread_([this, path = std::move(path)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::ifstream file(path);
                  std::ostringstream text;
                  text << file.rdbuf();
                  const std::string reading = text.str();
                  if (reading.size() > 1 && reading.back() == '\n' &&
                      std::all_of(reading.begin(), reading.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
                      std::lock_guard guard(mutex_);
                      readings_.push_back(std::stoll(reading));
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}

    [[nodiscard]] std::vector<long long> stop() {
        thread_.request_stop();
        thread_.join();
        std::lock_guard guard(mutex_);
        return readings_;
    }

private:
    std::mutex mutex_;
    std::vector<long long> readings_;
    std::jthread thread_;  // last: stops before the readings go
};

long long marker_value(const std::optional<std::string>& text) { return text ? std::stoll(*text) : 0; }

// Leaves a lock file as a program that died holding it would, 60 s ago.
void plant_dead_holders_lock(const std::string& dir) {
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/device.lock";
    std::ofstream(path) << "1\n";
    const std::time_t long_ago = std::time(nullptr) - 60;
    const timespec times[2] = {{long_ago, 0}, {long_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using ContentionTest = E2eTest;

TEST_F(ContentionTest, twenty_processes_at_once_lose_no_record_leave_no_lock_and_never_set_the_marker_back) {
    platform().respond("/api/sso/ticket", [](const RecordedRequest& request) {
        const std::string access = request.header("authorization").value_or("").substr(std::string_view("Bearer ").size());
        return Reply{200, json{{"ticket", std::string(ticket_prefix) + access}}.dump()};
    });
    platform().respond("/api/sso/client-session", [](const RecordedRequest& request) {
        const std::string access = json::parse(request.body).value("ticket", "").substr(ticket_prefix.size());
        return Reply{200, json{{"user", {{"id", user_of(access)}}}, {"token", "t"}, {"refreshToken", refresh_of(access)}}.dump()};
    });
    platform().reply("/api/auth/logout", Reply{200, "{}"});

    const std::string dir = signin_dir();
    std::vector<std::string> program_env = environment({{"DISPLAY", display().name()}});
    std::mt19937 shuffle(12);
    std::optional<std::string> current;  // the access whose record the keyring holds
    std::size_t replayed = 0;            // platform requests replayed so far
    long long last_marker = 0;
    int stored_total = 0, removed_total = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first round meets no directory at all; every third a dead holder's lock.
        if (round % 3 == 2) plant_dead_holders_lock(dir);
        const long long marker_before = marker_value(signed_out_marker());

        std::vector<ProcessRun> runs;
        for (const auto& [op, count] : round_mix) {
            for (int i = 0; i < count; ++i) runs.push_back({op, {}, nullptr, std::nullopt});
        }
        std::ranges::shuffle(runs, shuffle);
        MarkerWatch watch(dir + "/signed-out-at");
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ProcessRun& run = runs[i];
            std::vector<std::string> argv;
            switch (run.op) {
                case Op::Mint:
                    run.access = "r" + std::to_string(round) + "p" + std::to_string(i);
                    argv = {TAVLO_E2E_SIGNIN_PROBE, "mint", run.access};
                    break;
                case Op::Forget: argv = {TAVLO_E2E_SIGNIN_PROBE, "forget"}; break;
                case Op::State: argv = {TAVLO_E2E_PROGRAM, "--tavlo-signin-state"}; break;
                case Op::SignOut: argv = {TAVLO_E2E_PROGRAM, "--tavlo-signout"}; break;
            }
            auto process = SpawnedProcess::spawn({std::move(argv), program_env, {}});
            ASSERT_TRUE(process) << process.error();
            run.process = std::make_unique<SpawnedProcess>(std::move(*process));
        }
        for (ProcessRun& run : runs) run.status = run.process->wait_exit();
        const std::vector<long long> readings = watch.stop();

        // Every answer is a word of its command.
        std::set<std::string> stored;
        int sign_outs = 0;
        for (const ProcessRun& run : runs) {
            ASSERT_TRUE(run.status) << "a process did not end";
            const std::string out = run.process->out();
            const std::string err = run.process->err();
            for (const auto marker : {"ERROR: AddressSanitizer", "runtime error:"}) {
                EXPECT_EQ(err.find(marker), std::string::npos) << err;
            }
            switch (run.op) {
                case Op::Mint:
                    EXPECT_EQ(*run.status, 0);
                    EXPECT_TRUE(out == "true\n" || out == "busy\n") << out;
                    if (out == "true\n") stored.insert(run.access);
                    break;
                case Op::Forget:
                    EXPECT_EQ(*run.status, 0);
                    EXPECT_TRUE(out == "true\n" || out == "false\n" || out == "busy\n") << out;
                    if (out != "busy\n") ++sign_outs;
                    break;
                case Op::State:
                    EXPECT_EQ(*run.status, 0);
                    EXPECT_TRUE(out == signed_in || out == signed_out) << out;
                    EXPECT_EQ(err, "");
                    break;
                case Op::SignOut:
                    if (*run.status == 0) {
                        EXPECT_TRUE(out == removed || out == no_record) << out;
                        EXPECT_EQ(err, "");
                        ++sign_outs;
                    } else {
                        EXPECT_EQ(*run.status, 2);
                        EXPECT_EQ(out, "");
                        EXPECT_EQ(err, busy_line);
                    }
                    break;
            }
        }
        const auto removed_count = std::ranges::count_if(runs, [](const ProcessRun& run) {
            const std::string out = run.process->out();
            return (run.op == Op::Forget && out == "true\n") || (run.op == Op::SignOut && out == removed);
        });

        // The platform saw the changes one after another (each under the lock): replaying
        // them gives the record that must be in the keyring, and each sign-out sent the
        // record that was there.
        const auto requests = platform().requests();
        long long logouts = 0;
        for (; replayed < requests.size(); ++replayed) {
            const RecordedRequest& request = requests[replayed];
            if (request.path == "/api/sso/client-session") {
                const std::string access = json::parse(request.body).value("ticket", "").substr(ticket_prefix.size());
                EXPECT_TRUE(stored.contains(access)) << "a session of " << access << " was not stored";
                current = access;
            } else if (request.path == "/api/auth/logout") {
                ++logouts;
                const auto body = json::parse(request.body);
                EXPECT_TRUE(current) << "a sign-out sent a record the keyring did not hold: " << request.body;
                if (current) {
                    EXPECT_EQ(body.value("refreshToken", ""), refresh_of(*current));
                }
                current.reset();
            }
        }
        EXPECT_EQ(logouts, removed_count);
        stored_total += static_cast<int>(stored.size());
        removed_total += static_cast<int>(removed_count);

        const auto in_keyring = shared_record();
        if (current) {
            ASSERT_TRUE(in_keyring) << "the record of " << *current << " was lost";
            const auto record = json::parse(*in_keyring, nullptr, false);
            ASSERT_TRUE(record.is_object()) << *in_keyring;
            EXPECT_EQ(*in_keyring, record_json(user_of(*current), refresh_of(*current),
                                               record.value("updated_at", 0LL)));
            EXPECT_GT(record.value("updated_at", 0LL), 1700000000000LL);
        } else {
            EXPECT_EQ(in_keyring, std::nullopt);
        }
        EXPECT_FALSE(device_lock_exists());

        // Each sign-out wrote a larger marker; no reading ever went back.
        const long long marker_after = marker_value(signed_out_marker());
        if (sign_outs == 0) {
            EXPECT_EQ(marker_after, marker_before);
        } else {
            EXPECT_GE(marker_after, std::max(marker_before + sign_outs, 1700000000000LL));
        }
        for (const long long reading : readings) {
            EXPECT_GE(reading, last_marker) << "the marker went back";
            last_marker = std::max(last_marker, reading);
        }
        EXPECT_GE(marker_after, last_marker);
        last_marker = marker_after;
    }
    // The rounds did change the record, both ways.
    EXPECT_GT(stored_total, 0);
    EXPECT_GT(removed_total, 0);
}

}  // namespace
}  // namespace e2e
