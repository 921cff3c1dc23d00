// Window commands in the real program under a window manager: the calling window's state,
// further windows with their labels, titles, sizes and page globals, and a second instance.
#include "tests/e2e/harness/e2e_test.hpp"

namespace e2e {
namespace {

// Calls the window commands from served pages and checks two things apart: the answer the page
// receives and the window the display then shows. The window manager applies a change in its own
// time, so window state is polled with wait_window and not read once after the answer. Where one
// step would hide the one before it, the page stops at a /go-N address until the test has seen the
// current state. Pages opened in further windows report for themselves, and every starting page is
// registered before start_program.
class PanelWindow : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
};

// The window manager keeps one state for each direction, so a window stretched only one way does
// not count as maximised.
bool maximized(const WindowInfo& w) {
    return w.has_state("_NET_WM_STATE_MAXIMIZED_VERT") && w.has_state("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// The window, frame and all, placed where centring its inner size on the screen puts it (the
// screen has no panels, so its work area is all of it).
bool centred(const WindowInfo& w) {
    // Subtracting the frame gives the outer corner, while the right side uses the inner size
    // alone. On a screen 1920 wide, an inner width of 800 puts the outer edge at 560, so with a
    // 4-pixel frame the inner x is 564.
    return w.x - w.frame_left == (XDisplay::screen_width - w.width) / 2 &&
           w.y - w.frame_top == (XDisplay::screen_height - w.height) / 2;
}

// Lets the page wait until the test has read the windows: the test serves /go-N when the
// page may go on past step N.
constexpr std::string_view go_helper = R"JS(
  async function go(n) {
    while (!(await fetch('/go-' + n)).ok) await new Promise((r) => setTimeout(r, 50));
  }
)JS";

TEST_F(PanelWindow, window_ctl_moves_between_full_screen_normal_and_maximised) {
    // Every command but the first waits for its go(n), so no state is replaced before the test has
    // looked at it.
    platform().page(hosts::app, "/app/timezone", script_page(std::string(go_helper) + R"JS(
      await e2e.report('sized', await e2e.call('tavlo_window_ctl', { op: 'size', width: 800, height: 600 }));
      await go(1);
      await e2e.report('full', await e2e.call('tavlo_window_ctl', { op: 'fullscreen' }));
      await go(2);
      await e2e.report('normal', await e2e.call('tavlo_window_ctl', { op: 'size' }));
      await go(3);
      await e2e.report('max', await e2e.call('tavlo_window_ctl', { op: 'maximize' }));
      await go(4);
      await e2e.report('small', await e2e.call('tavlo_window_ctl', { op: 'size', width: 100, height: 100 }));
    )JS"));
    auto& program = start_program();
    const nlohmann::json ok = {{"ok", true}, {"value", nullptr}};
    // ASSERT_TRUE returns only from this lambda: a missing answer is recorded as a failure and the
    // test carries on with its window checks.
    const auto answered = [&](std::string_view key) {
        const auto result = platform().wait_result(key);
        ASSERT_TRUE(result) << key;
        EXPECT_EQ(result->value, ok) << key;
    };
    // Until this address is served the page's fetch is not ok and it asks again every 50 ms; call
    // it only after the current window check, or the page moves on too early.
    const auto release = [&](int n) { platform().page(hosts::app, "/go-" + std::to_string(n), "go"); };
    // The main window opens maximised; "size" returns it to normal first, then centres it.
    answered("sized");
    // Size, state and position must hold in the same reading, because they can change one after
    // another and a half-finished move must not pass.
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) {
        return w.width == 800 && w.height == 600 && !maximized(w) && centred(w);
    })) << display().describe(program.pid());
    release(1);
    answered("full");
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) { return w.has_state("_NET_WM_STATE_FULLSCREEN"); }));
    release(2);
    answered("normal");
    // Without a width and height, "size" gives 1280 by 800, not the 800 by 600 set earlier. It
    // must also leave full screen without falling back to the maximised state the window opened
    // in.
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) {
        return !w.has_state("_NET_WM_STATE_FULLSCREEN") && !maximized(w) && w.width == 1280 && w.height == 800 &&
               centred(w);
    })) << display().describe(program.pid());
    release(3);
    answered("max");
    EXPECT_TRUE(wait_window(program, maximized));
    release(4);
    // The main window's smallest size holds the command's lower limit, and the centring with it.
    answered("small");
    // The 100 by 100 asked for ends as 480 by 360 here, whereas a further window stops at 320 by
    // 240. Centring has to use the size the window really got, or the position would be off by
    // half the difference.
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) {
        return !maximized(w) && w.width == 480 && w.height == 360 && centred(w);
    })) << display().describe(program.pid());
}

TEST_F(PanelWindow, window_ctl_refuses_unknown_ops_and_limits_the_size) {
    // A further window has no smallest size of its own, so the command's limits show.
    platform().page(hosts::app, "/app/ops", script_page(R"JS(
      const out = {};
      for (const op of ['Size', ' size', 'size ', 'minimize', '']) out[JSON.stringify(op)] = await e2e.call('tavlo_window_ctl', { op });
      out.small = await e2e.call('tavlo_window_ctl', { op: 'size', width: 100, height: 100 });
      await e2e.report('ops', out);
    )JS"));
    // The main page only opens the window. The commands under test run in that window's own page
    // and so act on it; its title lets the test find it.
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      await e2e.report('opened', await e2e.call('tavlo_open_window', { url: )JS" +
                                                                js_string(https(hosts::app, "/app/ops")) + R"JS(, label: 'private-ops', title: 'Ops' }));
    )JS"));
    auto& program = start_program();
    const auto result = platform().wait_result("ops");
    ASSERT_TRUE(result);
    const nlohmann::json unknown = {{"ok", false}, {"error", "tavlo_window_ctl: unknown op"}, {"kind", "string"}};
    // The page stores each answer under JSON.stringify(op), so the quotes are part of the key.
    // That keeps "size " and " size" apart and gives the empty op a visible key.
    for (const auto* op : {"\"Size\"", "\" size\"", "\"size \"", "\"minimize\"", "\"\""})
        EXPECT_EQ(result->value[op], unknown) << op;
    EXPECT_EQ(result->value["small"], nlohmann::json::parse(R"({"ok":true,"value":null})"));
    // The 100 by 100 request is raised to the command's own lower limit, and the window is centred
    // at that raised size.
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) {
        return w.title == "Ops" && w.width == 320 && w.height == 240 && centred(w);
    })) << display().describe(program.pid());
}

TEST_F(PanelWindow, window_ctl_close_closes_only_the_calling_window) {
    // The page reports nothing after "close", as its window is expected to go away with the call;
    // the test watches the display instead.
    platform().page(hosts::app, "/app/closing", script_page(std::string(go_helper) + R"JS(
      await go(1);
      await e2e.call('tavlo_window_ctl', { op: 'close' });
    )JS"));
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      await e2e.call('tavlo_open_window', { url: )JS" + js_string(https(hosts::app, "/app/closing")) + R"JS(, label: 'private-closing', title: 'Closing' });
    )JS"));
    auto& program = start_program();
    // The window has to be on screen before it is released. Otherwise the count below could be one
    // because it had not opened yet, and the test would pass without a close.
    ASSERT_TRUE(wait_window(program, [](const WindowInfo& w) { return w.title == "Closing" && w.viewable; }));
    platform().page(hosts::app, "/go-1", "go");
    const auto deadline = Clock::now() + wait_limit;
    std::vector<WindowInfo> windows = display().windows_of(program.pid());
    // Waits until one window is left and it is not the closing one. The size is tested first, so
    // front() is never called on an empty list.
    while ((windows.size() != 1 || windows.front().title == "Closing") && Clock::now() < deadline) {
        pause_briefly();
        windows = display().windows_of(program.pid());
    }
    // Must stop the test on a wrong count, since front() on the next line needs an element.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows.front().title, "Closing");
    // Closing a further window must not end the program while the main window is open.
    EXPECT_TRUE(program.running());
}

TEST_F(PanelWindow, open_window_builds_a_labelled_window_with_the_panel_address_global) {
    const std::string other = https(hosts::app, "/app/other");
    // The further window's page reports what it sees itself: first its globals, then whether it
    // may call a command.
    platform().page(hosts::app, "/app/other", script_page(R"JS(
      await e2e.report('other', e2e.globals(['__TV_PANEL_URL', '__TV_BOOT_LANG', '__TAVLO_DESKTOP__', '__TV_SCOPE_GUARD__']));
      await e2e.report('other-call', await e2e.call('tts_stop'));
    )JS"));
    // The calls run one after another, so "tavlo-battle-1" is already taken when "again" asks for
    // it. The "again" and "main" requests name labels in use and are answered ok without a new
    // window. The last four vary one thing each: another host, a subdomain, plain http on the
    // right host, and a path with no host.
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const url = )JS" + js_string(other) + R"JS(;
      const out = {};
      out.first = await e2e.call('tavlo_open_window', { url, label: 'tavlo-battle-1', title: 'Battle', width: 100, height: 100 });
      out.again = await e2e.call('tavlo_open_window', { url: url + '?again', label: 'tavlo-battle-1', title: 'Other' });
      out.main = await e2e.call('tavlo_open_window', { url, label: 'main' });
      out.foreign = await e2e.call('tavlo_open_window', { url: )JS" + js_string(https(hosts::foreign, "/")) + R"JS( });
      out.sub = await e2e.call('tavlo_open_window', { url: )JS" + js_string(https(hosts::sub, "/")) + R"JS( });
      out.http = await e2e.call('tavlo_open_window', { url: url.replace('https:', 'http:') });
      out.relative = await e2e.call('tavlo_open_window', { url: '/app/other' });
      await e2e.report('opened', out);
    )JS"));
    // Started on another address of the same host: new windows still get the panel address.
    auto& program = start_program(ProgramRun{{https(hosts::app, "/app/timezone?started=elsewhere")}, {}});
    const auto opened = platform().wait_result("opened");
    ASSERT_TRUE(opened);
    const nlohmann::json ok = {{"ok", true}, {"value", nullptr}};
    EXPECT_EQ(opened->value["first"], ok);
    EXPECT_EQ(opened->value["again"], ok);
    EXPECT_EQ(opened->value["main"], ok);
    const auto refused = [](std::string_view text) {
        return nlohmann::json{{"ok", false}, {"error", text}, {"kind", "string"}};
    };
    EXPECT_EQ(opened->value["foreign"], refused("tavlo_open_window: foreign host refused"));
    // The host must match exactly: a subdomain of the platform is refused just like an unrelated
    // host.
    EXPECT_EQ(opened->value["sub"], refused("tavlo_open_window: foreign host refused"));
    EXPECT_EQ(opened->value["http"], refused("tavlo_open_window: foreign host refused"));
    // A path alone is not a full address, so it gets a different error from the refused hosts.
    EXPECT_EQ(opened->value["relative"], refused("tavlo_open_window: bad address"));

    const auto globals = platform().wait_result("other");
    ASSERT_TRUE(globals);
    // The global holds the panel's address, neither the page's own /app/other nor the address with
    // the query that the program was started on.
    EXPECT_EQ(globals->value["__TV_PANEL_URL"], panel_address());
    // The helper reports a global that is not defined as {"absent": true}, which keeps it distinct
    // from one that is null.
    EXPECT_EQ(globals->value["__TV_BOOT_LANG"], nlohmann::json({{"absent", true}}));
    EXPECT_EQ(globals->value["__TAVLO_DESKTOP__"], true);
    EXPECT_EQ(globals->value["__TV_SCOPE_GUARD__"], true);
    // A "tavlo-battle-" window may call commands.
    const auto call = platform().wait_result("other-call");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->value, ok);

    const auto battle = wait_window(program, [](const WindowInfo& w) { return w.title == "Battle" && w.viewable; });
    ASSERT_TRUE(battle);
    // The 100 by 100 passed on opening is raised to 480 by 360, a higher floor than the 320 by 240
    // that "size" allows on a further window.
    EXPECT_EQ(battle->width, 480);
    EXPECT_EQ(battle->height, 360);
    EXPECT_FALSE(maximized(*battle));
    // The second call with that label and the one with "main" opened nothing.
    EXPECT_EQ(display().windows_of(program.pid()).size(), 2u);
    // Requests are counted by path whatever their query, so a load of "/app/other?again" would
    // have made this two.
    EXPECT_EQ(platform().requests_to("/app/other").size(), 1u);
}

TEST_F(PanelWindow, a_default_window_has_the_product_title_and_may_call_no_command) {
    // A pong that must not come cannot be waited for, so message order replaces a time limit. Once
    // the ping has been seen the bridge's probe is already sent, a command called then is answered
    // after it, and "done" is posted after that. Any pong would have arrived before "done".
    platform().page(hosts::app, "/app/game", script_page(R"JS(
      let pong = false;
      window.addEventListener('message', (e) => { if (e.data && e.data.type === 'tavlo.tts.pong') pong = true; });
      const refused = await e2e.call('tts_available');
      window.postMessage({ type: 'tavlo.tts.ping' }, '*');
      await new Promise((r) => window.addEventListener('message', (e) => { if (e.data && e.data.type === 'tavlo.tts.ping') r(); }));
      await e2e.call('tts_available');  // answered after the bridge's probe
      await new Promise((r) => { window.addEventListener('message', (e) => { if (e.data === 'done') r(); }); window.postMessage('done', '*'); });
      await e2e.report('game', { refused, pong });
    )JS"));
    // Neither a title nor a size is passed, so the window shows the defaults checked at the end of
    // the test.
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      await e2e.report('opened', await e2e.call('tavlo_open_window', { url: )JS" +
                                                                js_string(https(hosts::app, "/app/game")) + R"JS(, label: '\u062a\u0627 !' }));
    )JS"));
    auto& program = start_program();
    ASSERT_TRUE(platform().wait_result("opened"));
    const auto game = platform().wait_result("game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->value["refused"]["ok"], false);
    // The main page may call this same command in other tests, so the refusal comes from the
    // window that asks, not from the command.
    EXPECT_EQ(game->value["refused"]["error"], "Command tts_available not allowed by ACL");
    EXPECT_EQ(game->value["pong"], false);
    // The expected title is written with escapes for its Arabic letters; the label passed by the
    // page must not show up in it.
    const auto window = wait_window(program, [](const WindowInfo& w) { return w.title == "\u062A\u0627\u0648\u0644\u0648"; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
}

TEST_F(PanelWindow, open_app_window_starts_a_second_instance_on_the_address) {
    // Served to the new process, whose report is the proof that it started and loaded the address.
    platform().page(hosts::app, "/app/second", script_page(R"JS(
      await e2e.report('second', e2e.globals(['__TV_PANEL_URL']));
    )JS"));
    // The address has an upper-case scheme and a "/./" step, so that normalising it makes a
    // visible difference: it must come out as https, with the path /app/second and the query kept.
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const out = {};
      out.started = await e2e.call('tavlo_open_app_window', { url: )JS" +
                                                                js_string("HTTPS://" + std::string(hosts::app) + "/app/./second?x=1") + R"JS( });
      out.foreign = await e2e.call('tavlo_open_app_window', { url: )JS" + js_string(https(hosts::foreign, "/")) + R"JS( });
      out.bad = await e2e.call('tavlo_open_app_window', { url: 'second' });
      await e2e.report('app', out);
    )JS"));
    auto& program = start_program();
    const auto app = platform().wait_result("app");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->value["started"], nlohmann::json::parse(R"({"ok":true,"value":null})"));
    // These errors carry no command name in front, unlike the ones from tavlo_open_window.
    EXPECT_EQ(app->value["foreign"], nlohmann::json::parse(R"({"ok":false,"error":"foreign host refused","kind":"string"})"));
    EXPECT_EQ(app->value["bad"], nlohmann::json::parse(R"({"ok":false,"error":"bad address","kind":"string"})"));
    // The new instance opens its main window on the normalised address, which is its start
    // address.
    const auto second = platform().wait_result("second");
    // Once the second page has reported, its window exists, so the display can be read a single
    // time below.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value["__TV_PANEL_URL"], https(hosts::app, "/app/second?x=1"));
    const auto windows = display().client_windows();
    std::size_t others = 0;
    // client_windows covers all processes. Counting by process id shows that the page opened in
    // another instance and not in a further window of the first.
    for (const auto& w : windows) others += w.pid != program.pid() ? 1 : 0;
    EXPECT_EQ(others, 1u);
}

}  // namespace
}  // namespace e2e
