// A sign-out made by another process reaches the running program: its main web view loses
// its cookies and shows the start address again, once per sign-out.
#include "tests/e2e/harness/e2e_test.hpp"

#include <thread>

namespace e2e {
namespace {

const std::string watcher_line =
    signin_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");

// Each load of the panel page reports its cookies, then sets one (which a clearing removes).
std::string cookie_page() {
    return script_page(
        "await e2e.report('load', {href: location.href, cookie: document.cookie});"
        "document.cookie = 'probe=1; path=/; Secure; max-age=3600';"
        "await e2e.report('cookie-set', document.cookie);");
}

std::size_t count(const std::string& text, std::string_view needle) {
    std::size_t found = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++found;
    return found;
}

// Two checks of the watcher and more: long enough to see a second action if one came.
void let_the_watcher_look_twice() { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }

using SignoutWatcherTest = E2eTest;

TEST_F(SignoutWatcherTest, signout_by_another_process_clears_the_main_view_and_reloads_the_start_address) {
    platform().page(hosts::app, "/app/other", cookie_page());
    const std::string start = https(hosts::app, "/app/other?x=1");
    auto& program = start_program({{start}, {}});
    ASSERT_TRUE(program.wait_err(signin_line("start: own sign-in (no-record)")));
    ASSERT_TRUE(page_result("cookie-set"));
    EXPECT_EQ(platform().results("cookie-set").front().value, "probe=1");

    const auto signout = run_program({{"--tavlo-signout"}, {}});
    ASSERT_TRUE(signout) << signout.error();
    ASSERT_EQ(signout->out, "shared sign-in: signed out (no record)\n");

    const auto signed_out = Clock::now();
    ASSERT_TRUE(program.wait_err(watcher_line));
    // How long the program took to follow (no bound on it here: nothing is timed).
    RecordProperty("follow_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     Clock::now() - signed_out).count()));
    const auto reload = page_result("load", 2);
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->value["href"], start);  // the start address, not the panel address
    EXPECT_EQ(reload->value["cookie"], "");
    const auto loads = platform().requests_to("/app/other");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].header("cookie"), std::nullopt);

    let_the_watcher_look_twice();
    EXPECT_EQ(count(program.err(), watcher_line), 1u);
    EXPECT_EQ(platform().results("load").size(), 2u);

    // The next sign-out is followed again.
    ASSERT_TRUE(run_program({{"--tavlo-signout"}, {}}));
    ASSERT_TRUE(page_result("load", 3));
    EXPECT_EQ(count(program.err(), watcher_line), 2u);
}

TEST_F(SignoutWatcherTest, a_marker_older_than_the_start_is_not_acted_on) {
    platform().page(hosts::app, "/app/timezone", cookie_page());
    ASSERT_TRUE(run_program({{"--tavlo-signout"}, {}}));
    ASSERT_TRUE(signed_out_marker());
    auto& program = start_program();
    ASSERT_TRUE(page_result("cookie-set"));
    let_the_watcher_look_twice();
    EXPECT_EQ(count(program.err(), watcher_line), 0u);
    EXPECT_EQ(platform().results("load").size(), 1u);
}

TEST_F(SignoutWatcherTest, with_the_shared_signin_off_a_signout_changes_nothing) {
    platform().page(hosts::app, "/app/timezone", cookie_page());
    auto& program = start_program({{}, {{"TAVLO_SHARED_SIGNIN", "0"}}});
    ASSERT_TRUE(page_result("cookie-set"));
    ASSERT_TRUE(run_program({{"--tavlo-signout"}, {}}));
    let_the_watcher_look_twice();
    EXPECT_EQ(count(program.err(), watcher_line), 0u);
    EXPECT_EQ(platform().results("load").size(), 1u);
}

}  // namespace
}  // namespace e2e
