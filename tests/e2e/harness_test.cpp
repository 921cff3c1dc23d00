// The harness itself, without the program: the sandbox's names, trust, keyring, stubs and
// display work as the program's tests rely on.
#include "tests/e2e/harness/e2e_test.hpp"

namespace e2e {
namespace {

using HarnessTest = E2eTest;

// A tool that cannot be run is recorded as a failure, yet a default Finished comes back, so the
// calling test goes on to its own checks instead of reading an empty result.
Finished run_tool(std::vector<std::string> argv, std::vector<std::string> env) {
    auto done = run_to_end({std::move(argv), std::move(env), {}});
    EXPECT_TRUE(done) << done.error();
    return done ? *done : Finished{};
}

TEST_F(HarnessTest, platform_names_reach_the_fake_server_over_trusted_https) {
    for (const auto host : {hosts::app, hosts::second, hosts::domain, hosts::sub, hosts::deep, hosts::lookalike,
                            hosts::foreign}) {
        SCOPED_TRACE(host);
        platform().page(host, "/ping", "pong " + std::string(host));
        // curl checks the certificate against the system bundle: the sandbox's copy.
        const auto done = run_tool({"curl", "--silent", "--show-error", "--fail", https(host, "/ping?x=1")}, environment());
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "pong " + std::string(host));
        // Matching on the host keeps a request left from an earlier round of the loop from being
        // taken for this one. The path is then expected without the query and the target with it.
        const auto seen = platform().wait_request([&](const RecordedRequest& r) { return r.host == host; });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->path, "/ping");
        EXPECT_EQ(seen->target, "/ping?x=1");
    }
}

TEST_F(HarnessTest, names_resolve_only_through_the_wrapper) {
    // Without the wrapper the sandbox has no name service and no way out.
    const auto done = run_tool({"curl", "--silent", "--show-error", https(hosts::app, "/")},
                               environment({{"LD_PRELOAD", std::nullopt}}));
    EXPECT_EQ(done.status, 6) << "curl's code for a name it cannot resolve; said: " << done.err;
    // The exit code alone speaks for curl; the empty request list shows from the server's side
    // that nothing arrived.
    EXPECT_TRUE(platform().requests().empty());
}

TEST_F(HarnessTest, keyring_stores_finds_and_clears_the_shared_record) {
    // The keyring must start empty, otherwise finding the record below would not prove that this
    // test stored it.
    EXPECT_EQ(shared_record(), std::nullopt);
    const std::string record = record_json("u-1", "refresh-token-0123456789");
    put_shared_record(record);
    EXPECT_EQ(shared_record(), record);
    // Only the three attributes together find it.
    const auto other = keyring().lookup({{"service", "ir.tavlo.desktop.signin"}, {"username", "other"}, {"target", "default"}});
    // The lookup has two layers: the outer one tells whether the query worked, the inner one
    // whether anything matched. No match is therefore a success holding nullopt.
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*other, std::nullopt);
    ASSERT_TRUE(keyring().clear(shared_record_attributes()));
    EXPECT_EQ(shared_record(), std::nullopt);
}

// Covers three outcomes in one shell run: a stub told to exit with 3, a stub left at its default
// of 0, and a removed stub, for which the shell itself answers 127.
TEST_F(HarnessTest, stubs_record_their_arguments_and_exit_as_told) {
    stub_exit_status("spd-say", 3);
    remove_stub("pkexec");
    const auto done = run_tool({"sh", "-c",
                                "spd-say -r 10 'hello world'; echo \"spd=$?\"; systemctl --user start x; "
                                "echo \"systemctl=$?\"; pkexec 2>/dev/null; echo \"pkexec=$?\""},
                               environment());
    EXPECT_EQ(done.out, "spd=3\nsystemctl=0\npkexec=127\n") << done.err;
    const auto calls = stub_calls();
    // Two calls, not three: the removed pkexec had no stub left to record it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tool, "spd-say");
    // The quoted words must stay one argument, which shows that the stub records the arguments
    // separately and does not split them again at spaces.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-r", "10", "hello world"}));
    EXPECT_EQ(calls[1].tool, "systemctl");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"--user", "start", "x"}));
}

TEST_F(HarnessTest, display_runs_a_window_manager_and_no_window_yet) {
    EXPECT_TRUE(display().client_windows().empty());
}

// HOME gets a fixed value because the expected directory name is a literal. With both variables
// erased, the parent directory changes from the runtime directory to the temporary one, and the
// suffix changes too.
TEST_F(HarnessTest, signin_dir_is_derived_like_the_programs_do) {
    env["HOME"] = "/home/user";
    EXPECT_EQ(signin_dir(), runtime_dir + "/tavlo-signin-09ba673d");
    env.erase("HOME");
    env.erase("XDG_RUNTIME_DIR");
    EXPECT_EQ(signin_dir(), tmp_dir + "/tavlo-signin-84222325");
}

}  // namespace
}  // namespace e2e
