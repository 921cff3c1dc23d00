// The sign-out watcher and the sign-in commands behind the real window shell (under Xvfb).
// Each shell runs in a child process of its own (the shell ends its process with its loop);
// the child exits 0 only when every expectation held, and prints what did not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/vault.hpp"
#include "src/main/dispatcher.hpp"
#include "src/signin/signout_watcher.hpp"
#include "tests/support/shell_harness.hpp"
#include "tests/signin/signin_test_fixture.hpp"

namespace {

namespace ss = shared_signin;
using nlohmann::json;
using platform::shell::App;
using platform::shell::Request;
using platform::shell::Result;
using platform::shell::Window;
using platform::shell::WindowEvent;
using platform::shell::WindowOptions;
using shell_test::Scenario;

constexpr char second_page[] = "shell://localhost/second.html";
constexpr char signed_out_line[] =
    "[tavlo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

// Loads of second.html, counted as its page reports them (main thread), waited for elsewhere.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void arrive() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    // A bound against a hang only: reaching it fails the expectation that follows.
    bool wait_for(int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return count >= wanted; });
    }
};
Arrivals g_arrivals;

// Expectations of a child: every failure is printed; the exit status tells the parent.
struct ChildChecks {
    bool ok = true;
    void expect(bool holds, const char* what) {
        if (!holds) std::fprintf(stderr, "failed: %s\n", what);
        ok = ok && holds;
    }
};

std::expected<Window, std::string> open_window(const App& app, const char* label) {
    WindowOptions options;
    options.label = label;
    return app.build_window(std::move(options));
}

void write_marker(std::int64_t value) { std::ofstream(ss::signin_dir() / "signed-out-at") << value << '\n'; }

std::int64_t last() { return ss::last_signed_out_time().load(); }

Scenario base_scenario() {
    Scenario s;
    s.pages = {{"/index.html", "<!doctype html><p>first</p>"},
               {"/second.html", shell_test::page("invoke('arrived', {});")}};
    s.granted = {"arrived"};
    s.commands["arrived"] = [](Request& r) {
        g_arrivals.arrive();
        r.reply.resolve_null();
    };
    s.check_report = [](const json&) { return true; };
    return s;
}

// The check, run from a thread of its own as the watcher runs it, then the focus handler.
Scenario check_scenario() {
    Scenario s = base_scenario();
    s.setup = [](App app) -> Result {
        // A second window keeps the loop running once the main window is closed.
        if (auto keep = open_window(app, "keep"); !keep) return std::unexpected(keep.error());
        auto main_window = open_window(app, "main");
        if (!main_window) return std::unexpected(main_window.error());
        std::thread([app, window = *main_window] {
            ChildChecks c;
            const auto webview = window.webview();
            testing::internal::CaptureStderr();

            c.expect(webview.url().has_value() && webview.url().value() != second_page, "starts on the first page");
            c.expect(tavlo::check_signed_out_elsewhere(webview, second_page), "no marker: true");
            c.expect(last() == 0, "no marker: last signed-out time untouched");

            write_marker(5000);
            c.expect(tavlo::check_signed_out_elsewhere(webview, second_page), "newer marker: true");
            c.expect(last() == 5000, "newer marker becomes the last signed-out time");
            c.expect(g_arrivals.wait_for(1), "newer marker loads the start address");
            c.expect(tavlo::check_signed_out_elsewhere(webview, second_page), "same marker again: true");

            write_marker(4000);
            c.expect(tavlo::check_signed_out_elsewhere(webview, second_page), "older marker: true");
            c.expect(last() == 5000, "older marker leaves the last signed-out time");

            const tavlo::SignoutCapture capture{window, second_page};
            write_marker(6000);
            tavlo::on_window_event(capture, WindowEvent::Unfocused);
            tavlo::on_window_event(capture, WindowEvent::Resized);
            c.expect(last() == 5000, "focus lost and other events do nothing");
            tavlo::on_window_event(capture, WindowEvent::Focused);
            c.expect(last() == 6000, "focus gained runs the check");
            c.expect(g_arrivals.wait_for(2), "focus gained loads the start address");

            write_marker(7000);
            c.expect(tavlo::check_signed_out_elsewhere(webview, "not an address"), "unparsable start: true");
            c.expect(last() == 7000, "unparsable start still takes the marker");

            const std::string log = testing::internal::GetCapturedStderr();
            c.expect(log == std::string(signed_out_line) + signed_out_line + signed_out_line,
                     "one log line for each newer marker");
            if (!c.ok) std::fprintf(stderr, "log was: %s\n", log.c_str());

            (void)window.close();
            // The close request is carried out by the main loop; then the web view is gone.
            for (int i = 0; i < 600 && webview.url().has_value(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.expect(!tavlo::check_signed_out_elsewhere(webview, second_page), "closed window: false");
            app.exit(c.ok ? 0 : 1);
        }).detach();
        return {};
    };
    return s;
}

// A local page is not the application's own page: four commands refuse with "no" before
// the switch is looked at; forget has no such test (switched off here: false).
Scenario refusal_scenario() {
    Scenario s;
    s.pages = {{"/index.html", shell_test::page(R"js(
check('state', invoke('tavlo_signin_state', {}));
check('mint', invoke('tavlo_signin_mint', { access: 'page-access' }));
check('mint_missing', invoke('tavlo_signin_mint', {}));
check('share', invoke('tavlo_signin_share', { ticket: 'handed-over-ticket-01' }));
check('share_number', invoke('tavlo_signin_share', { ticket: 5 }));
check('forget_here', invoke('tavlo_signin_forget_here', {}));
check('forget', invoke('tavlo_signin_forget', {}));
finish();
)js")}};
    const char* names[] = {"tavlo_signin_state", "tavlo_signin_mint", "tavlo_signin_share",
                           "tavlo_signin_forget_here", "tavlo_signin_forget"};
    for (const char* name : names) {
        s.granted.emplace_back(name);
        s.commands[name] = [](Request& r) { (void)tavlo::dispatch_command(std::move(r)); };
    }
    s.setup = [](App app) -> Result {
        if (auto w = open_window(app, "main"); !w) return std::unexpected(w.error());
        return {};
    };
    s.check_report = [](const json& report) {
        const json wanted = {
            {"state", {{"err", "no"}}},
            {"mint", {{"err", "no"}}},
            {"mint_missing",
             {{"err", "invalid args `access` for command `tavlo_signin_mint`: "
                      "command tavlo_signin_mint missing required key access"}}},
            {"share", {{"err", "no"}}},
            {"share_number",
             {{"err", "invalid args `ticket` for command `tavlo_signin_share`: "
                      "invalid type: integer `5`, expected a string"}}},
            {"forget_here", {{"err", "no"}}},
            {"forget", {{"ok", false}}},
        };
        return shell_test::expect_equal("outcomes", report, wanted) &&
               !std::filesystem::exists(ss::signin_dir());  // no lock, no marker
    };
    return s;
}

// tavlo_signin_forget writes a new marker and leaves the last signed-out time alone, so the
// watcher, started afterwards, clears the main web view and loads the start address.
Scenario forget_scenario() {
    Scenario s = base_scenario();
    s.pages["/index.html"] = shell_test::page(R"js(
invoke('tavlo_signin_forget', {}).then(
  (v) => invoke('note', { ok: v }), (e) => invoke('note', { err: String(e) }));
)js");
    s.granted.insert(s.granted.end(), {"tavlo_signin_forget", "note"});
    s.commands["tavlo_signin_forget"] = [](Request& r) { (void)tavlo::dispatch_command(std::move(r)); };
    s.commands["note"] = [](Request& r) {
        const json noted = json::parse(r.body.data());
        r.reply.resolve_null();
        std::thread([app = r.app, noted] {
            ChildChecks c;
            c.expect(noted == json{{"ok", true}}, "forget answers true: a record was removed");
            c.expect(last() == 0, "forget leaves the last signed-out time");
            const auto record = ss::read_shared_record(ss::vault_key());
            c.expect(record && !record->has_value(), "the shared record is gone");
            const std::int64_t marker = ss::read_signed_out_at(ss::signin_dir());
            c.expect(marker > 0, "forget wrote the marker");
            auto main_window = app.get_window("main");
            c.expect(main_window.has_value(), "main window");
            if (main_window) tavlo::start_signout_watchers(*main_window, second_page);
            c.expect(g_arrivals.wait_for(1), "the watcher loads the start address");
            c.expect(last() == marker, "the watcher took the marker");
            app.exit(c.ok ? 0 : 1);
        }).detach();
    };
    s.setup = [](App app) -> Result {
        if (auto w = open_window(app, "main"); !w) return std::unexpected(w.error());
        return {};
    };
    return s;
}

class SigninWindow : public testing::Test {
protected:
    test_support::TempDir root_{"tavlo-signin-window-"};
    test_support::ScopedEnv dir_env_{"TAVLO_SIGNIN_DIR", (root_.path() / "signin").string()};
    // Nothing leaves this machine: the platform's host is reached only through a proxy that
    // refuses connections.
    test_support::ScopedEnv proxy_env_{"https_proxy", "http://127.0.0.1:9"};
};

TEST_F(SigninWindow, check_follows_newer_markers_only_and_ends_with_the_window) {
    std::filesystem::create_directories(root_.path() / "signin");
    EXPECT_EXIT(shell_test::run(check_scenario()), testing::ExitedWithCode(0), "");
}

TEST_F(SigninWindow, commands_refuse_calls_from_other_pages) {
    test_support::ScopedEnv off("TAVLO_SHARED_SIGNIN", "0");
    EXPECT_EXIT(shell_test::run(refusal_scenario()), testing::ExitedWithCode(0), "");
}

TEST_F(SigninWindow, forget_then_the_watcher_clears_the_main_web_view) {
    // The keyring is this process's; the shell's process (which runs this body again up to
    // the shell) inherits its bus address and must not start one of its own.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        (void)signin_test::keyring();
        auto record = ss::new_shared_record("user-1", signin_test::stored_refresh);
        ASSERT_TRUE(record);
        ASSERT_TRUE(ss::vault_store(ss::vault_key(), ss::record_to_json(*record)));
    }
    EXPECT_EXIT(shell_test::run(forget_scenario()), testing::ExitedWithCode(0),
                "\\[tavlo-signin\\] forget: record removed\n.*\\[tavlo-signin\\] signed out elsewhere");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
