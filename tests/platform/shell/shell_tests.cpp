// The window shell with real GTK windows and web views (under Xvfb): the page API, the
// channel with its admission and refusals, events, window operations from other threads,
// the set-up step and the exit status. Each shell runs in a child process of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/data_folder.hpp"
#include "platform/shell/plugins/plugin.hpp"
#include "tests/support/shell_harness.hpp"

namespace shell_test {
// Declared and defined outside the unnamed namespaces, so it has external linkage, unlike the
// other scenarios here. That is why the unnamed namespace is closed before its definition and
// opened again after it.
Scenario calls_scenario();
namespace {

using nlohmann::json;
using platform::shell::ArgReader;
using platform::shell::Result;
using platform::shell::Window;
using platform::shell::WindowEvent;
using platform::shell::WindowOptions;

// 32-bit FNV-1a. kCallsScript computes the same hash in JavaScript, so the two must change
// together. The multiplication wraps modulo 2^32, which the page imitates with Math.imul and `>>>
// 0`. Empty input returns the start value 2166136261.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    // The loop variable is unsigned char so that bytes from 0x80 up, as in UTF-8 text, enter the
    // xor as 128 to 255 and are not sign-extended where char is signed.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Opens the window that the scenarios later look up as "main". The handle is dropped on success.
// On failure the error text is passed on unchanged, so it can serve as the result of a scenario's
// setup.
Result open_main(App app, std::string init_script = "") {
    WindowOptions options;
    options.label = "main";
    options.title = "First";
    options.init_script = std::move(init_script);
    auto window = app.build_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    return {};
}

// The page's side of the frame checks: a frame reports its call's outcome to the parent.
constexpr const char* kFrameScript =
    "window.__TAVLO_SHELL__.core.invoke('echo',{f:1}).then("
    "v=>parent.postMessage({from:FROM,outcome:{ok:v,marker:typeof window.__initMarker}},'*'),"
    "e=>parent.postMessage({from:FROM,outcome:{err:String(e)}},'*'));";

// Builds the document of the own-scheme frame. Both FROM marks become the JavaScript string
// 'local', the name that frameReport('local') waits for. The loop ends because the replacement
// does not contain FROM, and the lower-case `from` keys stay because find is case-sensitive.
std::string frame_page() {
    std::string script = kFrameScript;
    for (auto at = script.find("FROM"); at != std::string::npos; at = script.find("FROM")) {
        script.replace(at, 4, "'local'");
    }
    return "<!doctype html><script>" + script + "</script>";
}

// Both frameReport listeners are registered before the iframes are added, so an early message from
// a frame is not lost. FRAME_SCRIPT is filled in by calls_page, and the data: frame gets its FROM
// marks replaced in the page itself. The big text is reported twice: its length and hash as
// computed here, and as the handler computed them after transport. Writing `<\/script>` keeps a
// literal closing tag out of the source, which would end an inline script early.
constexpr const char* kCallsScript = R"js(
function frameReport(from) {
  return new Promise((resolve) => window.addEventListener('message', (event) => {
    if (event.data && event.data.from === from) resolve(event.data.outcome);
  }));
}
const frameScript = FRAME_SCRIPT;
check('frame_local', frameReport('local'));
check('frame_data', frameReport('data'));
const local = document.createElement('iframe');
local.src = 'frame.html';
document.body.appendChild(local);
const foreign = document.createElement('iframe');
foreign.src = 'data:text/html,' + encodeURIComponent('<script>' + frameScript.split('FROM').join("'data'") + '<\/script>');
document.body.appendChild(foreign);

check('globals', [typeof shell().core.invoke, typeof window.__TAVLO_SHELL_INTERNALS__.invoke,
                  typeof shell().event.listen, typeof shell().event.emitTo]);
check('marker', window.__initMarker);
check('echo', invoke('echo', { a: 1, s: 'x\u00e9', n: null }));
check('internal', window.__TAVLO_SHELL_INTERNALS__.invoke('echo', [1, 2]));
check('fail', invoke('fail', {}));
check('later', invoke('later', {}));
check('not_found', invoke('unknown_granted', {}));
check('acl', invoke('not_granted', {}));
check('acl_case', invoke('ECHO', {}));
check('no_plugin', invoke('plugin:tray|new', {}));
check('no_command', invoke('plugin:window|nosuch', {}));
check('identifier', invoke('plugin:app|identifier'));
check('name', invoke('plugin:app|name'));
check('version', invoke('plugin:app|version'));
check('shell_version', invoke('plugin:app|shell_version'));
check('bytes', invoke('bytes', new Uint8Array([0, 1, 255])));
check('window_title', invoke('plugin:window|title'));
check('window_visible', invoke('plugin:window|is_visible', { label: 'main' }));
check('window_missing', invoke('plugin:window|title', { label: 'nope' }));
check('windows', invoke('plugin:window|get_all_windows'));
check('window_size', invoke('plugin:window|inner_size').then((size) => [typeof size.width, typeof size.height]));

// 2.8 MiB with quotes, backslashes, control and non-ASCII characters.
const unit = 'abc"\\\u00e9\u20ac\n\u0001xyz';
const big = unit.repeat(Math.ceil(2.8 * 1024 * 1024 / 16));
const bytes = new TextEncoder().encode(big);
let hash = 2166136261;
for (const b of bytes) hash = Math.imul(hash ^ b, 16777619) >>> 0;
check('big_expected', { length: bytes.length, hash: hash });
check('big', invoke('big', { text: big }));
finish();
)js";

std::string calls_page() {
    std::string script = kCallsScript;
    const auto at = script.find("FRAME_SCRIPT");
    // 12 is the length of "FRAME_SCRIPT". Dumping the script as JSON yields a quoted and escaped
    // literal, which is also a valid JavaScript string, so the double quotes and braces inside
    // need no care here.
    script.replace(at, 12, json(kFrameScript).dump());
    return page(script);
}

}  // namespace
Scenario calls_scenario() {
    Scenario s;
    s.pages = {{"/index.html", calls_page()}, {"/frame.html", frame_page()}};
    // The list holds names without a working command on purpose: unknown_granted, plugin:tray|new
    // and plugin:window|nosuch pass the permission check and then fail at the lookup, each with
    // its own text. not_granted and ECHO are left out, so they fail at the permission check; ECHO
    // shows that names are compared case-sensitively.
    s.granted = {"echo", "fail", "later", "unknown_granted", "bytes", "big", "plugin:tray|new",
                 "plugin:window|nosuch", "plugin:app|identifier", "plugin:app|name", "plugin:app|version",
                 "plugin:app|shell_version"};
    // The body is sent back as the JSON text it arrived in, so the comparison covers the way in
    // and the way out, including the null member and the non-ASCII character.
    s.commands["echo"] = [](Request& r) { r.reply.resolve_json(std::string(r.body.data())); };
    s.commands["fail"] = [](Request& r) { r.reply.reject("boom"); };
    s.commands["later"] = [](Request& r) {
        // The task must own the reply, because it may run after this handler has returned and `r`
        // is only a reference. The lambda is mutable so that the moved-in reply can be changed
        // when it is used.
        r.app.runtime().spawn([reply = std::move(r.reply)]() mutable {
            reply.resolve_json("\"from another thread\"");
        });
    };
    s.commands["bytes"] = [](Request& r) {
        // A Uint8Array must arrive as raw bytes and not as JSON text. Any other body is rejected,
        // which then shows up as an "err" in the report.
        if (!r.body.is_bytes()) return r.reply.reject("not bytes");
        json list = json::array();
        // Reading through unsigned char keeps 255 as 255; through a signed char it would be listed
        // as -1. The page's [0, 1, 255] therefore comes back as the same three numbers.
        for (unsigned char c : r.body.data()) list.push_back(c);
        r.reply.resolve_json(list.dump());
    };
    s.commands["big"] = [](Request& r) {
        ArgReader args(r.name, r.body);
        // required_text returns either the decoded string or an error text, which becomes the
        // rejection. size() counts UTF-8 bytes, matching the TextEncoder length in the page; the
        // JavaScript string length would be smaller, since the euro sign is one unit there but
        // three bytes here.
        auto text = args.required_text("text");
        if (!text) return r.reply.reject(text.error());
        r.reply.resolve_json(json{{"length", text->size()}, {"hash", fnv1a(*text)}}.dump());
    };
    // The marker separates the top frame from the inner one: the page reports 'top', while the
    // own-scheme frame must see its type as "undefined".
    s.setup = [](App app) { return open_main(app, "window.__initMarker = 'top';"); };
    // Each entry of the report is an object with "ok" and the value, or "err" and the text. In the
    // nested braces a list of pairs that start with a string becomes a JSON object and any other
    // list an array: {{"ok", {1, 2}}} is {"ok":[1,2]}. The frame entries are nested twice, because
    // the outcome a frame posted is itself the value its check resolved with.
    s.check_report = [](const json& report) {
        const json expected = {
            {"globals", {{"ok", {"function", "function", "function", "function"}}}},
            {"marker", {{"ok", "top"}}},
            {"echo", {{"ok", {{"a", 1}, {"s", "x\u00e9"}, {"n", nullptr}}}}},
            {"internal", {{"ok", {1, 2}}}},
            {"fail", {{"err", "boom"}}},
            {"later", {{"ok", "from another thread"}}},
            {"not_found", {{"err", "Command unknown_granted not found"}}},
            {"acl", {{"err", "Command not_granted not allowed by ACL"}}},
            {"acl_case", {{"err", "Command ECHO not allowed by ACL"}}},
            {"no_plugin", {{"err", "plugin tray not found"}}},
            {"no_command", {{"err", "Command nosuch not found"}}},
            {"identifier", {{"ok", "org.example.shelltest"}}},
            {"name", {{"ok", "Shell test"}}},
            {"version", {{"ok", "2.3.4"}}},
            {"shell_version", {{"ok", platform::shell::kShellVersion}}},
            {"bytes", {{"ok", {0, 1, 255}}}},
            // A frame of the own scheme is local and gets no top-frame script; a
            // data: frame inside the admitted page is checked as what it is.
            {"frame_local", {{"ok", {{"ok", {{"f", 1}}}, {"marker", "undefined"}}}}},
            {"frame_data", {{"ok", {{"err", "Command echo not allowed by ACL"}}}}},
        };
        bool passed = true;
        for (const auto& [key, wanted] : expected.items()) {
            // A key that is absent from the report reads as null and so fails the comparison
            // without throwing. `&=` does not short-circuit, so the remaining keys are still
            // compared after a mismatch.
            passed &= expect_equal(key, report.value(key, json()), wanted);
        }
        // The expected value comes from the page, so neither the size nor the hash of the large
        // text is repeated here.
        passed &= expect_equal("big", report.value("big", json()), report.value("big_expected", json()));
        return passed;
    };
    return s;
}

namespace {
TEST(ShellChannel, page_calls_reach_the_handler_and_refusals_carry_their_texts) {
    // The statement runs in a child process that must end with status 0. The empty pattern matches
    // whatever the child writes to stderr.
    EXPECT_EXIT(run(calls_scenario()), testing::ExitedWithCode(0), "");
}

// The channel's order under load: calls fired without waiting reach the handler in the order
// they were made, an event sent before an answer reaches the page before it, and an answer
// larger than what the line takes at once arrives whole while small calls pass around it.
constexpr const char* kOrderScript = R"js(
const fired = [];
for (let i = 0; i < 300; i++) fired.push(invoke('seq', { i: i }));
check('seq', Promise.all(fired).then(() => invoke('seq_order')));
check('event_first', (async () => {
  let last = -1;
  await shell().event.listen('tick', (e) => { last = e.payload; });
  for (let n = 0; n < 50; n++) {
    await invoke('tick_then_answer', { n: n });
    if (last !== n) return 'answer ' + n + ' came before its event (saw ' + last + ')';
  }
  return 'in order';
})());
check('large_answer', (async () => {
  const small = [];
  const large = invoke('large_answer', {});
  for (let i = 0; i < 20; i++) small.push(invoke('seq_echo', { i: i }));
  const text = await large;
  const echoed = await Promise.all(small);
  return [text.length, text.slice(0, 3), text.slice(-3), echoed.every((v, i) => v.i === i)];
})());
finish();
)js";

Scenario order_scenario() {
    Scenario s;
    s.pages = {{"/index.html", page(kOrderScript)}};
    s.granted = {"seq", "seq_order", "seq_echo", "tick_then_answer", "large_answer", "plugin:event|listen"};
    // Shared by the two handlers below, which outlive this function inside the returned scenario,
    // so a captured local would dangle. The vector has no lock: both handlers have to run on the
    // same thread.
    auto order = std::make_shared<std::vector<int>>();
    s.commands["seq"] = [order](Request& r) {
        order->push_back(json::parse(r.body.data()).at("i").get<int>());
        r.reply.resolve_null();
    };
    s.commands["seq_order"] = [order](Request& r) {
        // In order means exactly the numbers 0 to 299. A lost or doubled call already fails the
        // size test, and the loop stops at the first number out of place. On failure the answer is
        // the recorded list itself, so the report shows what arrived.
        bool ordered = order->size() == 300;
        for (std::size_t i = 0; ordered && i < order->size(); ++i) ordered = (*order)[i] == static_cast<int>(i);
        r.reply.resolve_json(ordered ? "\"in order\"" : json(*order).dump());
    };
    s.commands["seq_echo"] = [](Request& r) { r.reply.resolve_json(std::string(r.body.data())); };
    s.commands["tick_then_answer"] = [](Request& r) {
        const int n = json::parse(r.body.data()).at("n").get<int>();
        // The event has to be sent before the answer, since that is the order the page checks. The
        // payload is JSON text: for n = 7 it is `7`, which the page receives as a number, as its
        // strict comparison with n requires.
        r.app.emit("tick", std::to_string(n));
        r.reply.resolve_null();
    };
    s.commands["large_answer"] = [](Request& r) {
        // 3 MiB is 3,145,728 characters. The different marks at the two ends show a cut or shifted
        // answer that the length alone might not reveal.
        std::string text(3 * 1024 * 1024, 'x');
        text.replace(0, 3, "abc");
        text.replace(text.size() - 3, 3, "xyz");
        r.reply.resolve_json(json(text).dump());
    };
    s.setup = [](App app) { return open_main(app); };
    s.check_report = [](const json& report) {
        // A plain `&` is used so that all three comparisons run even when one has failed.
        return expect_equal("seq", report.value("seq", json()), {{"ok", "in order"}}) &
               expect_equal("event_first", report.value("event_first", json()), {{"ok", "in order"}}) &
               expect_equal("large_answer", report.value("large_answer", json()),
                            {{"ok", {3 * 1024 * 1024, "abc", "xyz", true}}});
    };
    return s;
}

TEST(ShellChannel, calls_events_and_large_answers_keep_their_order) {
    EXPECT_EXIT(run(order_scenario()), testing::ExitedWithCode(0), "");
}

// Events: native emits from another thread, page emits through the event plugin, emit_to
// by label, and no delivery after unlisten. Each later event is a fence for the earlier ones:
// events reach a page in the order they were sent.
constexpr const char* kEventsScript = R"js(
function collector() {
  const seen = [];
  let waiters = [];
  return {
    seen: seen,
    handler: (e) => { seen.push([e.event, e.payload]); waiters.splice(0).forEach((w) => w()); },
    until: (n) => new Promise(function poll(resolve) {
      if (seen.length >= n) resolve(); else waiters.push(() => poll(resolve));
    }),
  };
}
check('events', (async () => {
  const ping = collector(), fence = collector();
  const unlisten = await shell().event.listen('ping', ping.handler);
  await shell().event.listen('fence', fence.handler);
  await invoke('emit_native', {});
  await ping.until(1);
  await shell().event.emit('ping', { n: 2, s: '\u00e9' });
  await ping.until(2);
  await shell().event.emitTo('main', 'ping', [3]);
  await shell().event.emitTo({ label: 'main' }, 'ping', null);
  await shell().event.emitTo('nobody', 'ping', 'lost');
  await ping.until(4);
  await unlisten();
  await shell().event.emit('ping', 'after');
  await shell().event.emit('fence', 1);
  await fence.until(1);
  return ping.seen;
})());
check('listen_needs_event', invoke('plugin:event|listen', {}));
finish();
)js";

Scenario events_scenario() {
    Scenario s;
    s.pages = {{"/index.html", page(kEventsScript)}};
    s.granted = {"emit_native", "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                 "plugin:event|emit_to"};
    s.commands["emit_native"] = [](Request& r) {
        // The thread gets its own copy of the app handle and takes over the reply, because `r` may
        // be gone before it runs. It is detached, so nothing here waits for it.
        std::thread([app = r.app, reply = std::move(r.reply)]() mutable {
            app.emit("ping", R"({"n":1})");
            reply.resolve_null();
        }).detach();
    };
    s.setup = [](App app) { return open_main(app); };
    s.check_report = [](const json& report) {
        const json seen = json::parse(R"([["ping",{"n":1}],["ping",{"n":2,"s":"\u00e9"}],["ping",[3]],["ping",null]])");
        return expect_equal("events", report.value("events", json()), {{"ok", seen}}) &
               expect_equal("listen_needs_event", report.value("listen_needs_event", json()),
                            {{"err", "invalid args `event` for command `listen`: command listen missing required key event"}});
    };
    return s;
}

TEST(ShellEvents, events_reach_the_listeners_of_their_targets_until_unlisten) {
    EXPECT_EXIT(run(events_scenario()), testing::ExitedWithCode(0), "");
}

// Window operations and queries from a worker thread, a second window built there, its
// events, and the texts once it is gone. The worker ends the app with its verdict.
struct Managed {
    // Tells the first registration (1) from the second (2).
    int value = 0;
};

// Must run off the main thread, because it blocks until the second window reports its destruction.
// A failed check is printed and remembered and the run goes on; the function returns early only
// where later lines would need a window handle that does not exist.
bool window_checks(App app) {
    bool ok = true;
    auto check = [&ok](bool passed, const char* what) {
        if (!passed) std::fprintf(stderr, "failed: %s\n", what);
        ok &= passed;
    };
    auto main = app.get_window("main");
    check(main.has_value(), "main window found");
    if (!main) return false;
    check(main->title() == "First", "title");
    check(main->is_visible() == true, "visible");
    // The `&&` fixes the order: the state is queried only after the operation has succeeded. A
    // query that returns an error compares unequal to either bool, so it counts as a failure too.
    check(main->hide().has_value() && main->is_visible() == false, "hidden");
    check(main->show().has_value() && main->is_visible() == true, "shown again");
    check(main->set_decorations(false).has_value() && main->is_decorated() == false, "frameless");
    check(main->set_decorations(true).has_value() && main->is_decorated() == true, "framed");
    // Only the acceptance of the request is checked here and in the next line, not the resulting
    // size or position.
    check(main->set_inner_size(640, 480).has_value(), "resize requested");
    check(main->center_for(640, 480).has_value(), "centre requested");
    check(main->webview().label() == "main", "web view label");
    const auto address = main->webview().url();
    check(address.has_value() && address->ends_with("/index.html"), "own-scheme index page");
    check(main->webview().clear_all_browsing_data().has_value(), "browsing data cleared");

    WindowOptions options;
    options.label = "second";
    options.title = "Second";
    // The options are passed as an lvalue and not moved, so the same label can be offered a second
    // time below, where it must be refused.
    auto second = app.build_window(options);
    check(second.has_value(), "second window built");
    check(!app.build_window(options).has_value(), "a label is taken once");
    if (!second) return false;
    check(app.get_window("second").has_value(), "second window found");

    // The event handler captures these two by reference, so this function must not return while
    // events can still arrive; waiting for the destruction ensures that. The counter is atomic
    // because the handler runs on a different thread from this one.
    std::promise<void> destroyed;
    std::atomic<int> close_requests{0};
    check(second->on_event([&](WindowEvent event) {
        if (event == WindowEvent::CloseRequested) ++close_requests;
        // A promise can be fulfilled only once and a second set_value would throw, so this relies
        // on a single Destroyed event.
        if (event == WindowEvent::Destroyed) destroyed.set_value();
    }).has_value(), "event handler installed");
    check(second->close().has_value(), "close requested");
    // Once this returns, the count can be judged: a close request that came before the destruction
    // has already been counted.
    destroyed.get_future().wait();
    check(close_requests == 1, "close request event before destruction");
    // The handle may still be used after its window has gone. Calls on it, and on the web view
    // obtained from it, return this text as an error.
    const std::string gone = "window `second` no longer exists";
    const auto title = second->title();
    check(!title && title.error() == gone, "gone window's text");
    const auto load = second->webview().load_url("shell://localhost/");
    check(!load && load.error() == gone, "gone web view's text");
    check(!app.get_window("second").has_value(), "gone window not found");

    // State is kept by type. The first object of a type is registered and gives true; a second one
    // gives false and leaves the first in place, so the value stays 1. Asking for a type that was
    // not registered gives a null pointer.
    check(app.manage<Managed>(Managed{1}), "first state registered");
    check(!app.manage<Managed>(Managed{2}), "second state dropped");
    check(app.try_state<Managed>() && app.try_state<Managed>()->value == 1, "the registered one stays");
    check(app.try_state<int>() == nullptr, "no state of another type");

    struct stat info{};
    const auto folder = platform::shell::data_folder_for(app.config().identifier);
    // st_mode is read only if stat succeeded. The folder path is derived from the configured
    // identifier.
    check(stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode), "data folder created");
    return ok;
}

// The page calls ready, so the checks start only when the document is loaded and its script runs.
// There is no report to compare: the exit status carries the verdict.
Scenario window_scenario() {
    Scenario s;
    s.pages = {{"/index.html", page("invoke('ready', {});")}};
    s.granted = {"ready"};
    s.commands["ready"] = [](Request& r) {
        r.reply.resolve_null();
        // The handler has to return before the checks can get anywhere, as they wait for events
        // delivered on the main thread. Hence the detached thread, which holds its own copy of the
        // app handle.
        std::thread([app = r.app] { app.exit(window_checks(app) ? 0 : 1); }).detach();
    };
    s.setup = [](App app) { return open_main(app); };
    return s;
}

TEST(ShellWindows, window_operations_from_another_thread_run_on_the_main_thread) {
    EXPECT_EXIT(run(window_scenario()), testing::ExitedWithCode(0), "");
}

TEST(ShellApp, failed_setup_ends_the_process_with_its_text) {
    Scenario s;
    s.setup = [](App) -> Result { return std::unexpected(std::string("no window today")); };
    // The pattern is anchored at both ends, so this line must be all that the child writes to
    // stderr; an extra warning would fail the test.
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(1), "^Failed to setup app: no window today\n$");
}

TEST(ShellApp, exit_ends_the_loop_with_its_status) {
    Scenario s;
    s.setup = [](App app) -> Result {
        // Exit is requested during the set-up, with no window open. The status 7 cannot be
        // mistaken for the 0 of a normal end or the 1 of a failed set-up.
        app.exit(7);
        return {};
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(7), "");
}

TEST(ShellApp, closing_the_last_window_ends_with_status_zero) {
    Scenario s;
    s.pages = {{"/index.html", page("invoke('ready', {});")}};
    s.granted = {"ready"};
    // The window is closed from inside a call made by its own page. Nothing calls exit here, so
    // status 0 has to come from the last window going away.
    s.commands["ready"] = [](Request& r) {
        r.reply.resolve_null();
        (void)r.webview.window().close();
    };
    s.setup = [](App app) { return open_main(app); };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// Permission requests reach the program's handler with their kind and the page's address;
// its answer settles them. Media streams are on once the media settings are.
constexpr const char* kPermissionScript = R"js(
function locate() {
  return new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('position'), (error) => resolve(error.code)));
}
const denied = GeolocationPositionError.PERMISSION_DENIED;
// The engine keeps a denial for the document: the allowed request comes from a new one.
if (location.search !== '?again') {
  locate().then((code) => invoke('note', { denied: code === denied })).then(() => { location.search = '?again'; });
} else {
  check('allowed', locate().then((code) => code !== denied));
  check('media', typeof (navigator.mediaDevices && navigator.mediaDevices.getUserMedia));
  Promise.all(pending).then(() => check('log', invoke('log', {}))).then(finish);
}
)js";

// Collects what the handler saw and what the page noted. The log command returns it to the page,
// which puts it into the report.
struct PermissionLog {
    // Guards both members below. The permission handler and the note and log commands take it.
    std::mutex mutex;
    int answered = 0;  // the first request is denied, the later ones allowed
    json log = {{"requests", json::array()}};
};
// Can be a global because the scenario runs once in a process of its own, where the log starts
// empty and the count at zero.
PermissionLog g_permissions;

// Gives the words that the expected log is written in. The switch has no default, so a compiler
// can warn about an enumerator that is not handled; a value outside the enumeration gives "?".
const char* kind_name(platform::shell::PermissionRequest::Kind kind) {
    using Kind = platform::shell::PermissionRequest::Kind;
    switch (kind) {
        case Kind::Geolocation: return "geolocation";
        case Kind::UserMedia: return "user-media";
        case Kind::Other: return "other";
    }
    return "?";
}

// Two documents take part. The first is denied, notes that and navigates to ?again; the second is
// allowed and then fetches the log. Allowed means any outcome but PERMISSION_DENIED, so a machine
// that cannot determine a position still passes.
Scenario permission_scenario() {
    Scenario s;
    s.pages = {{"/index.html", page(kPermissionScript)}};
    s.granted = {"note", "log"};
    s.commands["note"] = [](Request& r) {
        std::lock_guard guard(g_permissions.mutex);
        g_permissions.log["note"] = json::parse(r.body.data());
        r.reply.resolve_null();
    };
    s.commands["log"] = [](Request& r) {
        std::lock_guard guard(g_permissions.mutex);
        r.reply.resolve_json(g_permissions.log.dump());
    };
    s.setup = [](App app) -> Result {
        if (auto opened = open_main(app); !opened) return opened;
        // Needs no check: open_main has just succeeded, so the window with this label exists.
        auto webview = app.get_window("main")->webview();
        if (auto media = webview.enable_media_settings(); !media) return media;
        return webview.set_permission_handler([](const platform::shell::PermissionRequest& request) {
            std::lock_guard guard(g_permissions.mutex);
            // The list of two strings is appended as one JSON array, kind first and address
            // second. A request without an address is logged with an empty string.
            g_permissions.log["requests"].push_back({kind_name(request.kind), request.page_url.value_or("")});
            // The post-increment compares the old count: the first request sees 0 > 0 and is
            // denied, the second sees 1 > 0 and is allowed.
            return g_permissions.answered++ > 0;
        });
    };
    s.check_report = [](const json& report) {
        // Only the two geolocation requests appear. The page checks merely that getUserMedia
        // exists and does not call it, so no user-media entry is expected.
        const json log = json::parse(R"({"note": {"denied": true}, "requests": [
            ["geolocation", "shell://localhost/index.html"], ["geolocation", "shell://localhost/index.html?again"]]})");
        bool passed = expect_equal("allowed", report.value("allowed", json()), {{"ok", true}});
        passed &= expect_equal("media", report.value("media", json()), {{"ok", "function"}});
        passed &= expect_equal("log", report.value("log", json()), {{"ok", log}});
        return passed;
    };
    return s;
}

TEST(ShellWebview, permission_requests_are_settled_by_the_program_handler) {
    EXPECT_EXIT(run(permission_scenario()), testing::ExitedWithCode(0), "");
}

TEST(ShellWebview, without_the_global_page_api_only_the_internal_bridge_is_published) {
    Scenario s;
    // `typeof` gives "undefined" for the missing global without throwing. Reading invoke from the
    // internal object would throw if that object were missing too, so the check also depends on
    // the bridge being there.
    s.global_page_api = false;
    s.pages = {{"/index.html", page("check('globals', [typeof window.__TAVLO_SHELL__, "
                                    "typeof window.__TAVLO_SHELL_INTERNALS__.invoke]); finish();")}};
    s.setup = [](App app) { return open_main(app); };
    s.check_report = [](const json& report) {
        return expect_equal("globals", report.value("globals", json()), {{"ok", {"undefined", "function"}}});
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

TEST(ShellWindows, a_data_folder_that_cannot_be_made_fails_the_window) {
    Scenario s;
    s.setup = [](App app) { return open_main(app); };
    EXPECT_EXIT(
        {
            setenv("XDG_DATA_HOME", "/dev/null/data", 1);
            run(std::move(s));
        },
        testing::ExitedWithCode(1), "^Failed to setup app: Not a directory \\(os error 20\\)\n$");
}

// An answer to a document that has gone is dropped: it does not settle the call of the same
// id in the frame's next document.
std::optional<platform::shell::Reply> g_held;

TEST(ShellChannel, an_answer_for_a_previous_document_is_dropped) {
    Scenario s;
    s.pages = {{"/index.html", page(R"js(
if (location.search !== '?second') {
  invoke('hold', {});
  location.search = '?second';
} else {
  check('first_call', invoke('release', {}));
  finish();
}
)js")}};
    s.granted = {"hold", "release"};
    // The call is left unanswered. Its reply is moved out to the global, where it outlives both
    // this handler and the document that made the call.
    s.commands["hold"] = [](Request& r) { g_held.emplace(std::move(r.reply)); };
    s.commands["release"] = [](Request& r) {
        // The stale answer goes out first, while the new call is still open. Were it delivered, it
        // would settle that call and the page would report "stale". The dereference requires that
        // hold has run before, which the first document sees to.
        g_held->resolve_json("\"stale\"");
        r.reply.resolve_json("\"fresh\"");
    };
    s.setup = [](App app) { return open_main(app); };
    s.check_report = [](const json& report) {
        return expect_equal("first_call", report.value("first_call", json()), {{"ok", "fresh"}});
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// The configured policy and extra headers reach the page: an image that a policy refuses
// fails to load, and loads without one.
Scenario image_scenario(platform::shell::SecurityConfig security, std::string wanted) {
    // The image comes from a data: address, so no network is needed, and img-src 'none' covers
    // such addresses too. Both the load and the error event settle the check, so either outcome is
    // reported and the page does not hang.
    Scenario s;
    s.pages = {{"/index.html", page(R"js(
check('image', new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve('loaded');
  image.onerror = () => resolve('refused');
  image.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA=';
}));
finish();
)js")}};
    s.security = std::move(security);
    s.setup = [](App app) { return open_main(app); };
    // The expected word is moved into the closure because the check runs after this function has
    // returned.
    s.check_report = [wanted = std::move(wanted)](const json& report) {
        return expect_equal("image", report.value("image", json()), {{"ok", wanted}});
    };
    return s;
}

TEST(ShellOwnScheme, pages_carry_the_configured_policy_and_extra_headers) {
    // The run without a policy is the control: it shows that the image itself can load, so a
    // refusal in the other two comes from the policy. These two set the same rule, one through the
    // policy setting and one through a plain header.
    platform::shell::SecurityConfig none, policy, extra;
    policy.content_security_policy = "img-src 'none'";
    extra.extra_headers = std::map<std::string, std::string>{{"Content-Security-Policy", "img-src 'none'"}};
    EXPECT_EXIT(run(image_scenario(none, "loaded")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(image_scenario(policy, "refused")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(image_scenario(extra, "refused")), testing::ExitedWithCode(0), "");
}

// Focus events need the window manager (the test display runs one). The main window is
// shown again after the handler is in place, so its focus comes after; a new window then
// takes the focus from it.
bool focus_checks(App app) {
    // Runs on a worker thread like window_checks, because it blocks on events. It has no time
    // limit of its own: if a focus event never comes, the wait does not end.
    auto main = app.get_window("main");
    if (!main) return false;
    // Main thread: the handler fulfils each promise on the first event of its kind.
    struct Waits {
        std::promise<void> focused, unfocused;
        bool focused_done = false, unfocused_done = false;
    };
    // Shared ownership is needed here because the main window, and with it the handler, is still
    // there when this function returns.
    auto waits = std::make_shared<Waits>();
    const bool installed = main->on_event([waits](WindowEvent event) {
        // std::exchange returns the old flag and sets it: the first Focused event sees false and
        // fulfils the promise, later ones see true and do nothing. Without the flag a second
        // set_value would throw.
        if (event == WindowEvent::Focused && !std::exchange(waits->focused_done, true)) waits->focused.set_value();
        // An Unfocused event counts only after a Focused one, as hiding the window may cause one
        // earlier. The `&&` stops before the exchange in that case, so an early event does not use
        // up the flag.
        if (event == WindowEvent::Unfocused && waits->focused_done && !std::exchange(waits->unfocused_done, true)) {
            waits->unfocused.set_value();
        }
    }).has_value();
    // The operations run from left to right and stop at the first failure. The handler is already
    // installed, so the focus gained by showing the window again is not missed.
    if (!installed || !main->hide() || !main->show() || !main->set_focus()) return false;
    waits->focused.get_future().wait();
    WindowOptions options;
    options.label = "second";
    if (!app.build_window(options)) return false;
    waits->unfocused.get_future().wait();
    return true;
}

TEST(ShellWindows, focus_changes_reach_the_window_event_handler) {
    Scenario s;
    s.pages = {{"/index.html", page("invoke('ready', {});")}};
    s.granted = {"ready"};
    s.commands["ready"] = [](Request& r) {
        r.reply.resolve_null();
        // As in window_scenario, the checks need the main thread free, and the exit status carries
        // their result.
        std::thread([app = r.app] { app.exit(focus_checks(app) ? 0 : 1); }).detach();
    };
    s.setup = [](App app) { return open_main(app); };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// Clearing the browsing data from another thread removes what a page stored; without it the
// next document finds it.
Scenario storage_scenario(bool clear) {
    Scenario s;
    s.pages = {{"/index.html", page(R"js(
if (location.search !== '?after') {
  localStorage.setItem('kept', 'yes');
  invoke('reload', {});
} else {
  check('kept', localStorage.getItem('kept'));
  finish();
}
)js")}};
    s.granted = {"reload"};
    // Each lambda has a type of its own, so both are wrapped in Command to give the conditional
    // operator one common type.
    s.commands["reload"] = clear ? Command([](Request& r) {
        r.reply.resolve_null();
        std::thread([webview = r.webview] {
            // The order matters: the next document may load only after the clearing has succeeded,
            // otherwise it could still find the stored value. If the clearing fails, nothing is
            // loaded and the page does not report.
            if (webview.clear_all_browsing_data()) (void)webview.load_url("shell://localhost/index.html?after");
        }).detach();
    })
                                 : Command([](Request& r) {
                                       r.reply.resolve_null();
                                       (void)r.webview.load_url("shell://localhost/index.html?after");
                                   });
    s.setup = [](App app) { return open_main(app); };
    s.check_report = [clear](const json& report) {
        // getItem gives null for a key that is not stored, so after clearing the entry must be
        // {"ok":null}. A missing entry reads as a bare null and does not match, so a page that
        // failed to report cannot pass for a cleared one.
        return expect_equal("kept", report.value("kept", json()), {{"ok", clear ? json() : json("yes")}});
    };
    return s;
}

TEST(ShellWebview, clearing_the_browsing_data_removes_site_storage) {
    // The first run is the control: the value survives the change of document when nothing is
    // cleared, so its absence in the second run is due to the clearing.
    EXPECT_EXIT(run(storage_scenario(false)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(storage_scenario(true)), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // In this style the child starts the test program afresh and runs only the one test up to its
    // exit statement, where the default style goes on from a fork. Code before an EXPECT_EXIT
    // therefore runs in the child as well. Being set after InitGoogleTest, the value overrides one
    // given on the command line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
