// The window, webview and path plugins in a real shell under Xvfb with openbox: their answers
// against what the X server and the window manager report, and their refusals. The "x"
// command of these pages reads X through a connection of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/args.hpp"
#include "tests/support/shell_harness.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace shell_test {
namespace {

using nlohmann::json;
using platform::shell::ArgReader;
using platform::shell::Result;
using platform::shell::WindowOptions;

// unique_ptr does not call its deleter on null, so a failed XOpenDisplay can be held in a
// DisplayPtr and tested afterwards.
struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// The 32-bit items of a window property; empty when it has none.
std::vector<long> long_property(Display* x, ::Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // The length limit counts 32-bit units, so at most 1024 items are read and a longer list is
    // cut there. An absent property can still return Success, which is why data is tested too.
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib delivers format 32 items as an array of long, even where long has 64 bits, so
        // casting to a 32-bit type would misread them. Other formats leave the result empty.
        if (format == 32) items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return items;
}

// This process's managed window with that title, or None.
::Window client_window(Display* x, const std::string& title) {
    // The window manager keeps this list on the root window, and it names client windows rather
    // than the frames around them. A window not yet managed is therefore not found.
    for (const long id : long_property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST")) {
        const auto pid = long_property(x, static_cast<::Window>(id), "_NET_WM_PID");
        char* name = nullptr;
        // The title is compared before the name is freed, and the result kept in a bool, so that
        // the Xlib string is released on every pass, match or not.
        const bool named = XFetchName(x, static_cast<::Window>(id), &name) != 0 && name != nullptr && title == name;
        if (name != nullptr) XFree(name);
        // Another process on the same display may have a window with the same title; the process
        // id tells them apart. A window without that property is skipped.
        if (named && !pid.empty() && pid.front() == getpid()) return static_cast<::Window>(id);
    }
    return None;
}

// The state of a managed window is changed by asking the window manager, not by writing the
// property. The request may be carried out after this returns, so callers have to poll for the
// result.
void send_state(Display* x, ::Window window, const char* state) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, state, False));
    event.xclient.data.l[3] = 2;  // as a pager asks
    // The message goes to the root window with the substructure masks because that is where a
    // window manager listens. The affected window is named inside the event.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// {"title", "action"?: "move" | "iconify" | "above" | "pointer"}: does the action, then
// answers what X reports of the window (frame and client as [x, y, width, height], the
// window manager's frame extents), the screen, the work area and the pointer.
void x_command(Request& request) {
    ArgReader args(request.name, request.body);
    const auto title = args.required_text("title");
    const auto action = args.optional_text("action");
    // action is optional at two levels: the outer one is empty when the argument is unusable, the
    // inner one when it was simply not given. Only the first is refused here.
    if (!title || !action) return request.reply.reject("x: bad arguments");
    const DisplayPtr display(XOpenDisplay(nullptr));
    Display* x = display.get();
    if (!x) return request.reply.reject("x: no display");
    const ::Window root = DefaultRootWindow(x);
    const ::Window client = client_window(x, *title);
    if (client == None) return request.reply.reject("x: no window titled " + *title);
    const std::string act = action->value_or("");
    // An absent or unknown action matches none of these lines, so the command then only reports.
    // The geometry script waits for the 301 set here to know that the move has happened.
    if (act == "move") XMoveWindow(x, client, 301, 203);
    if (act == "iconify") XIconifyWindow(x, client, DefaultScreen(x));
    if (act == "above") send_state(x, client, "_NET_WM_STATE_ABOVE");
    if (act == "pointer") XWarpPointer(x, None, root, 0, 0, 0, 0, 123, 45);
    // Waits until the X server has processed the requests. It does not wait for the window
    // manager, so a move, an iconify or a state change may still be pending when the answer is
    // built; the pointer warp is done by the server itself.
    XSync(x, False);

    XWindowAttributes attributes{};
    XGetWindowAttributes(x, client, &attributes);
    int left = 0, top = 0;
    ::Window child = None;
    // The attributes give a position relative to the parent, which is the frame once the window is
    // decorated. Translating the client's own origin gives its place on the screen instead.
    XTranslateCoordinates(x, client, root, 0, 0, &left, &top, &child);
    auto extents = long_property(x, client, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    // A window without this property counts as having no frame: the padding with zeros keeps the
    // indexing below in range and makes frame and client equal.
    extents.resize(4, 0);
    auto work = long_property(x, root, "_NET_WORKAREA");
    // The property holds four numbers for each desktop; the resize keeps those of the first and
    // fills in zeros when there are none.
    work.resize(4, 0);
    ::Window pointer_root = None, pointer_child = None;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Xlib needs a place for every result, but only the position relative to the root, px and py,
    // is reported.
    XQueryPointer(x, root, &pointer_root, &pointer_child, &px, &py, &wx, &wy, &mask);
    json titles = json::array();
    // Lists all titles of this process, not just the requested window, so that a script can see
    // other windows such as the web inspector come and go.
    for (const long id : long_property(x, root, "_NET_CLIENT_LIST")) {
        const auto pid = long_property(x, static_cast<::Window>(id), "_NET_WM_PID");
        char* name = nullptr;
        if (!pid.empty() && pid.front() == getpid() && XFetchName(x, static_cast<::Window>(id), &name) != 0 && name) {
            titles.push_back(name);
            XFree(name);
        }
    }
    // The frame is the client grown by the extents. With a client at 301, 203 of 640 by 480 and
    // extents 1, 1, 20, 5, it is at 300, 183 and measures 642 by 505.
    const json answer = {
        {"titles", titles},
        {"client", {left, top, attributes.width, attributes.height}},
        {"frame",
         {left - extents[0], top - extents[2], attributes.width + extents[0] + extents[1],
          attributes.height + extents[2] + extents[3]}},
        {"screen", {DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))}},
        {"work_area", work},
        {"pointer", {px, py}},
    };
    request.reply.resolve_json(answer.dump());
}

// The label is what plugin commands use to pick a window, the title is what x_command searches for
// in X. A failed build passes its error on, so that a setup can stop at the first window that does
// not open.
Result open(App app, std::string label, std::string title, bool resizable = true, bool developer_tools = false) {
    WindowOptions options;
    options.label = std::move(label);
    options.title = std::move(title);
    options.width = 640;
    options.height = 480;
    options.resizable = resizable;
    options.developer_tools = developer_tools;
    auto window = app.build_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    return {};
}

// Builds the full command names the scripts invoke: "window" and "theme" give
// "plugin:window|theme".
std::vector<std::string> plugin_keys(const std::string& plugin, std::initializer_list<const char*> commands) {
    std::vector<std::string> keys;
    for (const char* command : commands) keys.push_back("plugin:" + plugin + "|" + command);
    return keys;
}

// The permissions shared by all scenarios here. With them granted, the refusals under test come
// from the commands themselves; a script that calls a further command needs it added to this list.
std::vector<std::string> all_keys() {
    auto keys = plugin_keys("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                                       "inner_position", "inner_size", "is_always_on_top", "is_closable",
                                       "is_enabled", "is_maximizable", "is_minimizable", "is_minimized",
                                       "is_resizable", "monitor_from_point", "outer_position", "outer_size",
                                       "primary_monitor", "scale_factor", "scene_identifier", "theme",
                                       "is_visible"});
    for (auto& key : plugin_keys("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                             "webview_size"})) {
        keys.push_back(std::move(key));
    }
    for (auto& key : plugin_keys("path", {"basename", "join", "resolve", "resolve_directory"})) keys.push_back(key);
    keys.push_back("x");
    return keys;
}

// Sets up one page holding the script, the granted commands and the X helper. The setup opens the
// windows, and check later judges the report the script has gathered.
Scenario plugin_scenario(const std::string& script, std::function<Result(App)> setup,
                         std::function<bool(const json&)> check) {
    Scenario s;
    s.pages = {{"/index.html", page(script)}};
    s.granted = all_keys();
    s.commands["x"] = x_command;
    s.setup = std::move(setup);
    s.check_report = std::move(check);
    return s;
}

// Placed in front of scripts that wait for the window manager. On a timeout until() does not throw
// but gives the last reading, so the report shows the wrong value. same() compares JSON text, so
// both sides must list their keys in the same order.
constexpr const char* kPolling = R"js(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const win = (cmd, args) => invoke('plugin:window|' + cmd, args || {});
// Reads until `done` holds for the reading, at most 100 times 50 ms; gives the last one.
async function until(read, done) {
  let last;
  for (let i = 0; i < 100; ++i) {
    last = await read();
    if (done(last)) break;
    await sleep(50);
  }
  return last;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
)js";

// The main window moved by the window manager: its outer and inner rectangles, the web
// view's, then the pointer, the monitors, the always-on-top state and the iconified state,
// each against X.
constexpr const char* kGeometryScript = R"js(
async function geometry(action) {
  const [op, os, ip, is, wp, ws, x] = await Promise.all([
    win('outer_position'), win('outer_size'), win('inner_position'), win('inner_size'),
    invoke('plugin:webview|webview_position'), invoke('plugin:webview|webview_size'),
    invoke('x', { title: 'Plugins', action })]);
  return { shell: { outer: [op.x, op.y, os.width, os.height], inner: [ip.x, ip.y, is.width, is.height],
                    webview: [ip.x + wp.x, ip.y + wp.y, ws.width, ws.height] },
           x: { outer: x.frame, inner: x.client, webview: x.client } };
}
check('geometry', (async () => {
  await invoke('x', { title: 'Plugins', action: 'move' });
  const last = await until(() => geometry(), (g) => same(g.shell, g.x) && g.x.inner[0] === 301);
  return last;
})());
check('pointer', (async () => {
  const x = await invoke('x', { title: 'Plugins', action: 'pointer' });
  return { shell: await win('cursor_position'), x: { x: x.pointer[0], y: x.pointer[1] } };
})());
check('monitors', (async () => {
  const x = await invoke('x', { title: 'Plugins' });
  const all = await win('available_monitors');
  return {
    x: x, all: all, primary: await win('primary_monitor'), current: await win('current_monitor'),
    inside: await win('monitor_from_point', { x: 10.5, y: x.screen[1] - 1 }),
    left: await win('monitor_from_point', { x: -1, y: 0 }),
    right: await win('monitor_from_point', { x: x.screen[0], y: 0 }),
    scale: await win('scale_factor'),
  };
})());
check('flags', Promise.all(['is_closable', 'is_enabled', 'is_resizable', 'is_maximizable', 'is_minimizable',
                            'is_always_on_top', 'is_minimized'].map((cmd) => win(cmd))));
check('fixed', Promise.all(['is_resizable', 'is_maximizable', 'is_minimizable'].map((cmd) => win(cmd, { label: 'fixed' }))));
check('webviews', invoke('plugin:webview|get_all_webviews'));
Promise.all(pending).then(async () => {
  await invoke('x', { title: 'Plugins', action: 'above' });
  check('above', until(() => win('is_always_on_top'), (on) => on));
  await Promise.all(pending);
  await invoke('x', { title: 'Plugins', action: 'iconify' });
  check('minimized', until(() => win('is_minimized'), (on) => on));
  finish();
});
)js";

// Each entry of the report holds its value under "ok". The results are joined with &=, which does
// not short-circuit, so one run compares everything even after a mismatch.
bool geometry_report(const json& report) {
    bool passed = true;
    const json& geometry = report["geometry"]["ok"];
    passed &= expect_equal("geometry", geometry.value("shell", json()), geometry.value("x", json()));
    // The frame lies around the client: the two rectangles differ.
    passed &= expect_equal("frame around client", geometry["x"]["outer"] != geometry["x"]["inner"], true);
    const json& pointer = report["pointer"]["ok"];
    // Both sides are held against the warped position, not just against each other, so two equal
    // but wrong readings do not pass.
    passed &= expect_equal("pointer", pointer.value("shell", json()), {{"x", 123}, {"y", 45}});
    passed &= expect_equal("pointer in X", pointer.value("x", json()), {{"x", 123}, {"y", 45}});

    const json& monitors = report["monitors"]["ok"];
    const json& x = monitors["x"];
    const json& work = x["work_area"];
    const json& all = monitors["all"];
    passed &= expect_equal("monitor count", all.size(), 1u);
    const json monitor = all.empty() ? json() : all[0];
    passed &= expect_equal("monitor position", monitor.value("position", json()), {{"x", 0}, {"y", 0}});
    passed &= expect_equal("monitor size", monitor.value("size", json()),
                           {{"width", x["screen"][0]}, {"height", x["screen"][1]}});
    passed &= expect_equal("monitor scale", monitor.value("scale_factor", json()), 1);
    // X gives the work area as a flat x, y, width, height list, while the plugin nests position
    // and size.
    passed &= expect_equal("monitor work area", monitor.value("work_area", json()),
                           {{"position", {{"x", work[0]}, {"y", work[1]}}},
                            {"size", {{"width", work[2]}, {"height", work[3]}}}});
    // The name may be null, but the key must be present.
    passed &= expect_equal("monitor name", monitor.contains("name") && (monitor["name"].is_string() || monitor["name"].is_null()), true);
    // No primary monitor is accepted as an answer; if there is one, it must be the only monitor.
    passed &= expect_equal("primary", monitors["primary"].is_null() || monitors["primary"] == monitor, true);
    passed &= expect_equal("current", monitors["current"], monitor);
    passed &= expect_equal("inside", monitors["inside"], monitor);
    // The points lie just beyond the edges: x is -1 here and the screen width below, where the
    // last column is width - 1. The inside point takes the bottom row, height - 1, with a
    // fractional x of 10.5.
    passed &= expect_equal("left of the screen", monitors["left"], nullptr);
    passed &= expect_equal("right of the screen", monitors["right"], nullptr);
    passed &= expect_equal("scale", monitors["scale"], 1);

    // The order is that of the command list in the script. The last two, always on top and
    // minimized, are false because the script changes those states only after all these readings
    // have settled.
    passed &= expect_equal("flags", report["flags"], {{"ok", {true, true, true, true, true, false, false}}});
    // A window that cannot be resized cannot be maximized either, but it can still be minimized.
    passed &= expect_equal("fixed", report["fixed"], {{"ok", {false, false, true}}});
    // "fixed" comes first both by order of opening and by name, so this does not show which of the
    // two the plugin follows.
    passed &= expect_equal("webviews", report["webviews"],
                           {{"ok", {{{"label", "fixed"}, {"window_label", "fixed"}},
                                    {{"label", "main"}, {"window_label", "main"}}}}});
    passed &= expect_equal("above", report["above"], {{"ok", true}});
    passed &= expect_equal("minimized", report["minimized"], {{"ok", true}});
    return passed;
}

TEST(ShellPlugins, window_and_webview_answers_match_what_x_and_the_window_manager_report) {
    const auto setup = [](App app) -> Result {
        // The second window exists for the "fixed" readings and for a web view list with more than
        // one entry.
        if (auto fixed = open(app, "fixed", "Fixed", false); !fixed) return fixed;
        return open(app, "main", "Plugins");
    };
    // The shell runs in a child process that has to end with exit code 0. The empty pattern
    // accepts whatever it prints to stderr.
    EXPECT_EXIT(run(plugin_scenario(std::string(kPolling) + kGeometryScript, setup, geometry_report)),
                testing::ExitedWithCode(0), "");
}

// The theme follows GTK's settings, with GTK_THEME first as GTK reads it.
void expect_theme(const char* gtk_theme, const char* wanted) {
    const auto check = [wanted](const json& report) {
        return expect_equal("theme", report["theme"], {{"ok", wanted}});
    };
    // The variable is set inside the statement and thus only in the child process, before the
    // shell starts there. One case cannot leak its theme into the next.
    EXPECT_EXIT(
        {
            if (gtk_theme) setenv("GTK_THEME", gtk_theme, 1);
            run(plugin_scenario("check('theme', invoke('plugin:window|theme')); finish();",
                                [](App app) { return open(app, "main", "Theme"); }, check));
        },
        testing::ExitedWithCode(0), "")
        << (gtk_theme ? gtk_theme : "no GTK_THEME");
}

TEST(ShellPlugins, theme_is_dark_only_for_a_dark_gtk_theme) {
    // Done in the parent, so that the first case really runs without the variable even if the
    // caller's environment has it.
    unsetenv("GTK_THEME");
    expect_theme(nullptr, "light");
    expect_theme("Adwaita:dark", "dark");
    expect_theme("Adwaita", "light");
}

// Refusals of bad arguments and of the commands that have no meaning here; the developer
// tools toggle in a web view with and without them. None ends the shell.
constexpr const char* kRefusalsScript = R"js(
const calls = {
  activity: ['plugin:window|activity_name', {}],
  scene: ['plugin:window|scene_identifier', {}],
  point_missing: ['plugin:window|monitor_from_point', { x: 1 }],
  point_text: ['plugin:window|monitor_from_point', { x: '1', y: 2 }],
  point_bytes: ['plugin:window|monitor_from_point', new Uint8Array([1])],
  label_number: ['plugin:window|outer_position', { label: 5 }],
  label_unknown: ['plugin:window|is_minimized', { label: 'nope' }],
  webview_unknown: ['plugin:webview|webview_size', { label: 'nope' }],
  devtools_off: ['plugin:webview|internal_toggle_devtools', {}],
  devtools_on: ['plugin:webview|internal_toggle_devtools', { label: 'tools' }],
  join_text: ['plugin:path|join', { paths: 'a/b' }],
  join_number: ['plugin:path|join', { paths: ['a', 2] }],
  resolve_missing: ['plugin:path|resolve', {}],
  basename_missing: ['plugin:path|basename', { file: 'a' }],
  basename_ext: ['plugin:path|basename', { path: 'a.txt', ext: 1 }],
  directory_unknown: ['plugin:path|resolve_directory', { directory: 'Documents' }],
  directory_none: ['plugin:path|resolve_directory', { directory: 'resource' }],
};
for (const [name, [cmd, args]] of Object.entries(calls)) check(name, invoke(cmd, args));
Promise.all(pending).then(async () => {
  const inspector = (open) => until(() => invoke('x', { title: 'Refusals' }),
                                    (x) => x.titles.includes('Web Inspector') === open).then((x) => x.titles.includes('Web Inspector'));
  check('inspector_open', inspector(true));
  await Promise.all(pending);
  check('devtools_off_again', invoke('plugin:webview|internal_toggle_devtools', { label: 'tools' }));
  await Promise.all(pending);
  check('inspector_closed', inspector(false));
  check('tools_alive', win('is_visible', { label: 'tools' }));
  check('app_data', invoke('plugin:path|resolve_directory', { directory: 'app_data' }));
  check('resolved', invoke('plugin:path|resolve', { paths: ['/a/b', '../\u00e9/', '.'] }));
  finish();
});
)js";

bool refusals_report(const json& report) {
    const auto refused = [](std::string text) { return json{{"err", std::move(text)}}; };
    // For key y and command monitor_from_point the text starts "invalid args `y` for command
    // `monitor_from_point`: ". The command appears without its plugin prefix.
    const auto args = [](const std::string& key, const std::string& command, const std::string& reason) {
        return json{{"err", "invalid args `" + key + "` for command `" + command + "`: " + reason}};
    };
    // Read when the report is checked, so it is the value the process has at that moment. An unset
    // variable would make the expected folder "/org.example.shelltest".
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const json expected = {
        {"activity", refused("activity_name: this desktop has no activities")},
        {"scene", refused("scene_identifier: this desktop has no scenes")},
        {"point_missing", args("y", "monitor_from_point", "command monitor_from_point missing required key y")},
        {"point_text", args("x", "monitor_from_point", "invalid type: string \"1\", expected f64")},
        {"point_bytes", args("x", "monitor_from_point",
                             "command monitor_from_point expected a value for key x but the IPC call used a bytes payload")},
        {"label_number", args("label", "outer_position", "invalid type: integer `5`, expected a string")},
        {"label_unknown", refused("window `nope` not found")},
        {"webview_unknown", refused("webview `nope` not found")},
        {"devtools_off", refused("internal_toggle_devtools: developer tools are off in this web view")},
        {"devtools_on", {{"ok", nullptr}}},
        {"devtools_off_again", {{"ok", nullptr}}},
        {"tools_alive", {{"ok", true}}},
        {"inspector_open", {{"ok", true}}},
        {"inspector_closed", {{"ok", false}}},
        {"join_text", args("paths", "join", "invalid type: string \"a/b\", expected a sequence")},
        {"join_number", args("paths", "join", "invalid type: integer `2`, expected a string")},
        {"resolve_missing", args("paths", "resolve", "command resolve missing required key paths")},
        {"basename_missing", args("path", "basename", "command basename missing required key path")},
        {"basename_ext", args("ext", "basename", "invalid type: integer `1`, expected a string")},
        {"directory_unknown", refused("resolve_directory: unknown directory `Documents`")},
        {"directory_none", refused("resolve_directory: no `resource` folder on this desktop")},
        {"app_data", {{"ok", std::string(data_home ? data_home : "") + "/org.example.shelltest"}}},
        {"resolved", {{"ok", "/a/\u00e9"}}},
    };
    bool passed = true;
    // A check missing from the report reads as null and so counts as a mismatch. Entries that are
    // only in the report are not compared.
    for (const auto& [key, wanted] : expected.items()) passed &= expect_equal(key, report.value(key, json()), wanted);
    return passed;
}

TEST(ShellPlugins, bad_arguments_and_commands_of_other_platforms_are_refused_with_their_texts) {
    const auto setup = [](App app) -> Result {
        // Only this window has developer tools, so the script can toggle with the label "tools"
        // and be refused without a label. It waits for the inspector's title to appear before
        // toggling again, then for it to go, and last asks whether the window itself is still
        // visible.
        if (auto tools = open(app, "tools", "Tools", true, true); !tools) return tools;
        return open(app, "main", "Refusals");
    };
    EXPECT_EXIT(run(plugin_scenario(std::string(kPolling) + kRefusalsScript, setup, refusals_report)),
                testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell_test
