/*
 * Checks the two command-line switches at three depths: the function that finds a switch in an
 * argument list, the hook run in a small probe process, and the program itself. The process tests
 * compare output and exit status, then look at the keyring and sign-in directory that the child
 * shared with them. Success answers on standard output with status 0, a failed sign-out on
 * standard error with 2, and without a switch the probe ends with its own 99.
 */
#include "src/signin/switches.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using tavlo::SigninSwitch;

struct SwitchCase {
    std::vector<std::string> args;
    SigninSwitch expected;
    // c_str() stops at a NUL, so the case with an embedded one prints like the plain switch.
    friend void PrintTo(const SwitchCase& c, std::ostream* os) {
        for (const auto& a : c.args) *os << '[' << a.c_str() << ']';
    }
};

class FindSigninSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(FindSigninSwitch, matches_whole_arguments_only) {
    EXPECT_EQ(tavlo::find_signin_switch(GetParam().args), GetParam().expected);
}

// The last argument is the 15 characters of --tavlo-signout, a NUL and an x, 17 in all. The length
// must be given, or the string would end at the NUL and be the real switch. A comparison by C
// string would match it, so this case demands one over the full length.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindSigninSwitch,
    testing::Values(
        SwitchCase{{"tavlo-timezone"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", "--tavlo-signin-state"}, SigninSwitch::State},
        SwitchCase{{"tavlo-timezone", "--tavlo-signout"}, SigninSwitch::SignOut},
        // The state query wins in either order.
        SwitchCase{{"tavlo-timezone", "--tavlo-signout", "--tavlo-signin-state"}, SigninSwitch::State},
        SwitchCase{{"tavlo-timezone", "--tavlo-signin-state", "--tavlo-signout"}, SigninSwitch::State},
        // After an address, repeated, or standing in the program's own place.
        SwitchCase{{"tavlo-timezone", "https://app.tavlo.ir/x", "--tavlo-signout"}, SigninSwitch::SignOut},
        SwitchCase{{"tavlo-timezone", "--tavlo-signout", "--tavlo-signout"}, SigninSwitch::SignOut},
        SwitchCase{{"--tavlo-signin-state"}, SigninSwitch::State},
        // Look-alikes are no switch.
        SwitchCase{{"tavlo-timezone", "--TAVLO-SIGNOUT"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", "--tavlo-signout=1"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", "-tavlo-signout"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", " --tavlo-signout"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", "--tavlo-signout "}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", "--tavlo-signin-stat"}, SigninSwitch::None},
        SwitchCase{{"tavlo-timezone", std::string("--tavlo-signout\0x", 17)}, SigninSwitch::None}));

}  // namespace

// The hook itself, in a process of its own: its line, stream and exit status.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "shared-signin/signin_dir.hpp"
#include "tests/signin/signin_test_fixture.hpp"
#include "tests/support/spawned_process.hpp"

namespace {

namespace ss = shared_signin;

struct ProbeRun {
    std::string out;
    std::string err;
    // Stays -1 when the child could not be run, a status that no test expects.
    int status = -1;
};

class SwitchHook : public signin_test::SigninFixture {
protected:
    // Puts the probe's path first, as run_to_end takes the whole argument vector, and adds env to
    // what the child inherits, so it sees this test's directory and keyring. Standard error comes
    // back through a file that the probe truncates on opening, so a second run in one test reads
    // only its own output.
    ProbeRun probe(std::vector<std::string> args, test_support::EnvChanges env = {}) {
        const auto err_file = root_.path() / "stderr";
        args.insert(args.begin(), SWITCH_PROBE);
        env.emplace_back("PROBE_STDERR", err_file.string());
        // Nothing leaves this machine: the platform's host is reached only through a proxy
        // that refuses connections.
        env.emplace_back("https_proxy", "http://127.0.0.1:9");
        env.emplace_back("HTTPS_PROXY", "http://127.0.0.1:9");
        auto done = test_support::run_to_end({std::move(args), test_support::process_environment(env), {}});
        EXPECT_TRUE(done) << done.error();
        if (!done) return {};
        ProbeRun run;
        run.out = done->out;
        run.status = done->status;
        std::ostringstream err;
        err << std::ifstream(err_file).rdbuf();
        run.err = err.str();
        return run;
    }
    // The child looks under the real key and knows nothing of key_, so the record must go there.
    void store_real_record() const {
        ASSERT_TRUE(ss::vault_store(ss::vault_key(), ss::record_to_json(*ss::new_shared_record("user-1", signin_test::stored_refresh))));
    }
    // The real key is the same for each test in this process, so a record left there could change
    // a later outcome. This runs after a failed assertion as well.
    void TearDown() override { (void)ss::vault_delete(ss::vault_key()); }
};

TEST_F(SwitchHook, state_query_reports_the_record_on_standard_output) {
    ASSERT_TRUE(ss::vault_delete(ss::vault_key()));
    auto run = probe({"--tavlo-signin-state"});
    EXPECT_EQ(run.out, "shared sign-in: signed out\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    store_real_record();
    // Switched off or not, and whatever else stands around it.
    run = probe({"https://app.tavlo.ir/app/x", "--tavlo-signin-state"}, {{"TAVLO_SHARED_SIGNIN", "0"}});
    EXPECT_EQ(run.out, "shared sign-in: signed in\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir()));  // no lock, no marker
}

TEST_F(SwitchHook, state_wins_over_signout_and_leaves_the_record) {
    store_real_record();
    const auto run = probe({"--tavlo-signout", "--tavlo-signin-state"});
    EXPECT_EQ(run.out, "shared sign-in: signed in\n");
    EXPECT_TRUE(ss::read_shared_record(ss::vault_key()).value());
}

TEST_F(SwitchHook, signout_removes_the_record_then_finds_none) {
    store_real_record();
    auto run = probe({"--tavlo-signout"});
    EXPECT_EQ(run.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(ss::read_shared_record(ss::vault_key()).value());
    const auto marker = ss::read_signed_out_at(dir());
    EXPECT_GT(marker, 0);

    run = probe({"--tavlo-signout"});
    EXPECT_EQ(run.out, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(run.status, 0);
    // The marker grows even when there was no record to remove. The watcher acts only on a newer
    // one, so an equal value would go unnoticed by a running program.
    EXPECT_GT(ss::read_signed_out_at(dir()), marker);
}

// The record must outlive a sign-out that cannot get the lock, so the lock has to come before the
// removal.
TEST_F(SwitchHook, signout_under_a_held_lock_fails_busy_on_standard_error) {
    store_real_record();
    hold_lock();
    const auto run = probe({"--tavlo-signout"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "shared sign-in: sign-out failed (busy)\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(ss::read_shared_record(ss::vault_key()).value());
}

TEST_F(SwitchHook, signout_writes_through_no_planted_marker_link) {
    const auto notes = root_.path() / "notes";
    std::ofstream(notes) << "precious\n";
    std::filesystem::create_directories(dir());
    // A plain open for writing would follow this link and empty notes; the sign-out has to succeed
    // without changing the link's target.
    std::filesystem::create_symlink(notes, dir() / "signed-out-at");
    const auto run = probe({"--tavlo-signout"});
    EXPECT_EQ(run.out, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(run.status, 0);
    std::ostringstream kept;
    kept << std::ifstream(notes).rdbuf();
    EXPECT_EQ(kept.str(), "precious\n");
}

TEST_F(SwitchHook, signout_in_a_linked_directory_fails_busy_and_keeps_the_record) {
    store_real_record();
    std::filesystem::create_directories(dir());
    const auto link = root_.path() / "link";
    // The link leads to an ordinary directory, so only the link itself can cause the refusal. It
    // is reported as busy, the same word as for a held lock.
    std::filesystem::create_directory_symlink(dir(), link);
    const auto run = probe({"--tavlo-signout"}, {{"TAVLO_SIGNIN_DIR", link.string()}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "shared sign-in: sign-out failed (busy)\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(ss::read_shared_record(ss::vault_key()).value());
    EXPECT_FALSE(std::filesystem::exists(dir() / "signed-out-at"));
}

// Points the child alone at a socket that does not exist; this process keeps its keyring. The
// state query does not tell a missing keyring from a missing record and answers signed out with 0,
// while a sign-out that cannot reach the record is an error.
TEST_F(SwitchHook, without_a_keyring_state_is_signed_out_and_signout_fails) {
    const test_support::EnvChanges no_bus = {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_.path() / "no-bus").string()}};
    auto run = probe({"--tavlo-signin-state"}, no_bus);
    EXPECT_EQ(run.out, "shared sign-in: signed out\n");
    EXPECT_EQ(run.status, 0);
    run = probe({"--tavlo-signout"}, no_bus);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_EQ(run.status, 2);
}

// The program itself answers both switches from a process image without the window
// toolkit or the web engine: the loader's own record (LD_DEBUG) names every file it maps,
// also those loaded later by name.
TEST_F(SwitchHook, the_program_answers_the_switches_without_mapping_a_window_library) {
    store_real_record();
    // The order matters: the sign-out removes the record that the state query reports.
    const std::pair<std::string, std::string> runs[] = {
        {"--tavlo-signin-state", "shared sign-in: signed in\n"},
        {"--tavlo-signout", "shared sign-in: signed out (record removed)\n"}};
    for (const auto& [which, line] : runs) {
        const auto logs = root_.path() / ("loader" + which);
        std::filesystem::create_directory(logs);
        // With LD_DEBUG_OUTPUT set, the loader writes its records to files there, which keeps them
        // out of the compared output.
        const auto done = test_support::run_to_end(
            {{TAVLO_PROGRAM, which},
             test_support::process_environment({{"LD_DEBUG", "files"},
                                                {"LD_DEBUG_OUTPUT", (logs / "maps").string()},
                                                {"https_proxy", "http://127.0.0.1:9"},
                                                {"HTTPS_PROXY", "http://127.0.0.1:9"}}),
             {}});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->out, line);
        EXPECT_EQ(done->status, 0);

        std::string mapped;  // one file per process, "maps.PID"
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::ostringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            mapped += text.str();
        }
        // Shows that the loader's record was written at all: with an empty log the four checks
        // below would pass for nothing. Those match by prefix, so file=libgtk also finds a name
        // such as libgtk-3.so.0.
        EXPECT_NE(mapped.find("file=libsecret-1.so.0"), std::string::npos) << which << ": no loader record";
        for (const std::string_view library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore"})
            EXPECT_EQ(mapped.find("file=" + std::string(library)), std::string::npos) << which << " maps " << library;
    }
}

// An argument that only begins like a switch, and an address, must make the hook return without a
// word.
TEST_F(SwitchHook, no_switch_returns_to_the_start_up) {
    const auto run = probe({"--tavlo-signout=1", "https://app.tavlo.ir/"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 99);
}

}  // namespace
