// Every built-in plugin command that the access manifest grants, called from the panel page
// in the main window of the real program with valid arguments: none is unknown, and each
// answers a value of its documented shape or, where this build refuses on purpose, its
// refusal. The keys come from the manifest, so a granted command without a row fails here.
#include "tests/e2e/harness/e2e_test.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/access_manifest.hpp"

namespace e2e {
namespace {

using nlohmann::json;

// What a call must answer: a value of `shape`, or the refusal `text`.
struct Answer {
    std::string_view shape;
    std::string_view refusal;
};
constexpr Answer shape(std::string_view shape) { return {shape, {}}; }
constexpr Answer refusal(std::string_view text) { return {{}, text}; }

// One call: the command key, its arguments as a page expression (it may read `answer(key)`,
// the value that a row above answered) and what it must answer.
struct Row {
    std::string_view key;
    std::string_view args;
    Answer answer;
};

// Shapes: "null", "bool", "int" (a whole number), "number", "string", 'text' (that string),
// "[S]" (an array whose every element is S), alternatives joined by "|", or a name below (an
// object with exactly these members).
const std::map<std::string, std::map<std::string, std::string>, std::less<>> named_shapes = {
    {"position", {{"x", "int"}, {"y", "int"}}},
    {"size", {{"width", "int"}, {"height", "int"}}},
    {"area", {{"position", "position"}, {"size", "size"}}},
    {"monitor",
     {{"name", "string|null"}, {"position", "position"}, {"size", "size"}, {"scale_factor", "int"},
      {"work_area", "area"}}},
    {"webview", {{"label", "string"}, {"window_label", "string"}}},
    {"image", {{"rid", "int"}, {"width", "int"}, {"height", "int"}}},
    {"item", {{"rid", "int"}, {"id", "string"}, {"kind", "string"}}},
};

constexpr Row rows[] = {
    {"plugin:path|basename", "{ path: '/a/b.txt', ext: '.txt' }", shape("string")},
    {"plugin:path|dirname", "{ path: '/a/b.txt' }", shape("string")},
    {"plugin:path|extname", "{ path: '/a/b.txt' }", shape("string")},
    {"plugin:path|is_absolute", "{ path: '/a/b.txt' }", shape("bool")},
    {"plugin:path|join", "{ paths: ['a', '../b', 'c/'] }", shape("string")},
    {"plugin:path|normalize", "{ path: 'a//b/../c' }", shape("string")},
    {"plugin:path|resolve", "{ paths: ['a', 'b'] }", shape("string")},
    {"plugin:path|resolve_directory", "{ directory: 'app_data' }", shape("string")},

    {"plugin:event|listen", "{ event: 'table', handler: 0 }", shape("int")},
    {"plugin:event|unlisten", "{ event: 'table', eventId: answer('plugin:event|listen') }", shape("null")},
    {"plugin:event|emit", "{ event: 'table', payload: 1 }", shape("null")},
    {"plugin:event|emit_to", "{ target: 'main', event: 'table', payload: 1 }", shape("null")},

    {"plugin:window|activity_name", "{}", refusal("activity_name: this desktop has no activities")},
    {"plugin:window|available_monitors", "{}", shape("[monitor]")},
    {"plugin:window|current_monitor", "{}", shape("monitor|null")},
    {"plugin:window|cursor_position", "{}", shape("position")},
    {"plugin:window|get_all_windows", "{}", shape("[string]")},
    {"plugin:window|inner_position", "{ label: 'main' }", shape("position")},
    {"plugin:window|inner_size", "{}", shape("size")},
    {"plugin:window|internal_toggle_maximize", "{}", shape("null")},
    {"plugin:window|is_always_on_top", "{}", shape("bool")},
    {"plugin:window|is_closable", "{}", shape("bool")},
    {"plugin:window|is_decorated", "{}", shape("bool")},
    {"plugin:window|is_enabled", "{}", shape("bool")},
    {"plugin:window|is_focused", "{}", shape("bool")},
    {"plugin:window|is_fullscreen", "{}", shape("bool")},
    {"plugin:window|is_maximizable", "{}", shape("bool")},
    {"plugin:window|is_maximized", "{}", shape("bool")},
    {"plugin:window|is_minimizable", "{}", shape("bool")},
    {"plugin:window|is_minimized", "{}", shape("bool")},
    {"plugin:window|is_resizable", "{}", shape("bool")},
    {"plugin:window|is_visible", "{}", shape("bool")},
    {"plugin:window|monitor_from_point", "{ x: 10, y: 10 }", shape("monitor|null")},
    {"plugin:window|outer_position", "{}", shape("position")},
    {"plugin:window|outer_size", "{}", shape("size")},
    {"plugin:window|primary_monitor", "{}", shape("monitor|null")},
    {"plugin:window|scale_factor", "{}", shape("int")},
    {"plugin:window|scene_identifier", "{}", refusal("scene_identifier: this desktop has no scenes")},
    {"plugin:window|theme", "{}", shape("'light'|'dark'")},
    {"plugin:window|title", "{}", shape("string")},

    {"plugin:webview|get_all_webviews", "{}", shape("[webview]")},
    {"plugin:webview|internal_toggle_devtools", "{}",
     refusal("internal_toggle_devtools: developer tools are off in this web view")},
    {"plugin:webview|webview_position", "{}", shape("position")},
    {"plugin:webview|webview_size", "{ label: 'main' }", shape("size")},

    {"plugin:app|bundle_type", "{}", shape("null")},
    {"plugin:app|identifier", "{}", shape("string")},
    {"plugin:app|name", "{}", shape("string")},
    {"plugin:app|register_listener", "{}", shape("null")},
    {"plugin:app|remove_listener", "{}", shape("null")},
    {"plugin:app|shell_version", "{}", shape("string")},
    {"plugin:app|supports_multiple_windows", "{}", shape("bool")},
    {"plugin:app|version", "{}", shape("string")},

    {"plugin:image|new", "{ rgba: [1, 2, 3, 4], width: 1, height: 1 }", shape("image")},
    // A PNG that the page's own canvas encodes, as raw bytes.
    {"plugin:image|from_bytes",
     "(async () => { const c = document.createElement('canvas'); c.width = 2; c.height = 1;"
     " return new Uint8Array(await (await new Promise((r) => c.toBlob(r))).arrayBuffer()); })()",
     shape("image")},
    {"plugin:image|from_path", "{ path: '" TAVLO_E2E_DATA_DIR "/images/rgba_3x2.png' }", shape("image")},
    {"plugin:image|rgba", "{ rid: answer('plugin:image|from_path').rid }", shape("[int]")},
    {"plugin:image|size", "{ rid: answer('plugin:image|from_path').rid }", shape("size")},

    {"plugin:menu|new", "{ kind: 'item', id: 'open', text: 'Open' }", shape("item")},
    {"plugin:menu|create_default", "{}", shape("item")},
    // Rows that need further items make them first and keep their ids on the page.
    {"plugin:menu|append",
     "(async () => ({ rid: window.file = (await e2e.call('plugin:menu|new', { kind: 'submenu', text: 'File' }))"
     ".value.rid, items: [answer('plugin:menu|new').rid] }))()",
     shape("null")},
    {"plugin:menu|prepend",
     "(async () => ({ rid: file, items: [window.wrap = (await e2e.call('plugin:menu|new', { kind: 'check', id: "
     "'wrap', text: 'Wrap' })).value.rid] }))()",
     shape("null")},
    {"plugin:menu|insert",
     "(async () => ({ rid: file, items: [window.late = (await e2e.call('plugin:menu|new', { kind: 'item', text: "
     "'Late' })).value.rid], position: 1 }))()",
     shape("null")},
    {"plugin:menu|items", "{ rid: file }", shape("[item]")},
    {"plugin:menu|get", "{ rid: file, id: 'open' }", shape("item")},
    {"plugin:menu|text", "{ rid: answer('plugin:menu|new').rid }", shape("'Open'")},
    {"plugin:menu|set_text", "{ rid: answer('plugin:menu|new').rid, text: 'Open file' }", shape("null")},
    {"plugin:menu|is_enabled", "{ rid: answer('plugin:menu|new').rid }", shape("bool")},
    {"plugin:menu|set_enabled", "{ rid: answer('plugin:menu|new').rid, enabled: true }", shape("null")},
    {"plugin:menu|is_checked", "{ rid: wrap }", shape("bool")},
    {"plugin:menu|set_checked", "{ rid: wrap, checked: true }", shape("null")},
    {"plugin:menu|set_accelerator", "{ rid: answer('plugin:menu|new').rid, accelerator: 'CmdOrCtrl+O' }",
     shape("null")},
    {"plugin:menu|set_icon", "{ rid: answer('plugin:menu|new').rid, icon: answer('plugin:image|new').rid }",
     shape("null")},
    {"plugin:menu|remove", "{ rid: file, item: late }", shape("null")},
    {"plugin:menu|remove_at", "{ rid: file, position: 0 }", shape("item")},
    {"plugin:menu|set_as_window_menu",
     "(async () => ({ rid: window.bar = (await e2e.call('plugin:menu|new', { items: [file] })).value.rid }))()",
     shape("null")},
    {"plugin:menu|popup", "{ rid: answer('plugin:menu|create_default').rid }", shape("null")},
    {"plugin:menu|set_as_app_menu", "{ rid: bar }",
     refusal("set_as_app_menu: this desktop has no application menu; use set_as_window_menu or popup")},
    {"plugin:menu|set_as_help_menu_for_nsapp", "{ rid: bar }",
     refusal("set_as_help_menu_for_nsapp: this desktop has no application menu; use set_as_window_menu or popup")},
    {"plugin:menu|set_as_windows_menu_for_nsapp", "{ rid: bar }",
     refusal("set_as_windows_menu_for_nsapp: this desktop has no application menu; use set_as_window_menu or "
             "popup")},

    {"plugin:resources|close", "{ rid: answer('plugin:image|new').rid }", shape("null")},
};


// Granted, but the shell registers no such plugin: each key is called with {} and refused.
const std::set<std::string, std::less<>> unregistered_plugins = {"tray"};

std::string plugin_of(std::string_view key) {
    const auto start = key.find(':') + 1;
    return std::string(key.substr(start, key.find('|') - start));
}

// The parts of `shape` separated by "|" outside brackets.
std::vector<std::string_view> alternatives(std::string_view shape) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '[') ++depth;
        if (shape[i] == ']') --depth;
        if (shape[i] == '|' && depth == 0) {
            parts.push_back(shape.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(shape.substr(start));
    return parts;
}

// Whether `value` has `shape`; a shape the table does not define fails the test.
bool has_shape(const json& value, std::string_view shape) {
    for (const std::string_view one : alternatives(shape)) {
        bool matches = false;
        if (one.size() >= 2 && one.front() == '[' && one.back() == ']') {
            matches = value.is_array() && std::all_of(value.begin(), value.end(), [&](const json& element) {
                          return has_shape(element, one.substr(1, one.size() - 2));
                      });
        } else if (one.size() >= 2 && one.front() == '\'' && one.back() == '\'') {
            matches = value == one.substr(1, one.size() - 2);
        } else if (one == "null") {
            matches = value.is_null();
        } else if (one == "bool") {
            matches = value.is_boolean();
        } else if (one == "int") {
            matches = value.is_number_integer();
        } else if (one == "number") {
            matches = value.is_number();
        } else if (one == "string") {
            matches = value.is_string();
        } else if (const auto named = named_shapes.find(one); named != named_shapes.end()) {
            matches = value.is_object() && value.size() == named->second.size() &&
                      std::all_of(named->second.begin(), named->second.end(), [&](const auto& member) {
                          return value.contains(member.first) && has_shape(value[member.first], member.second);
                      });
        } else {
            ADD_FAILURE() << "the table has no shape " << one;
        }
        if (matches) return true;
    }
    return false;
}

// The page: calls each [key, args] in order and reports every answer under "answers". The
// arguments may be a promise (a row that makes what it needs first).
std::string table_page(const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string list;
    for (const auto& [key, args] : calls) list += "  [" + js_string(key) + ", () => (" + args + ")],\n";
    return script_page("const calls = [\n" + list + R"JS(];
const answers = {};
const answer = (key) => answers[key].value;
for (const [key, args] of calls) answers[key] = await e2e.call(key, await args());
await e2e.report('answers', answers);
)JS");
}

class BuiltinPlugins : public E2eTest {};

TEST_F(BuiltinPlugins, every_granted_command_answers_its_documented_shape_from_the_panel_page) {
    const auto allowed = platform::shell::resolve_allow_list(tavlo::config::access_manifest(),
                                                             tavlo::config::shell_capability());
    ASSERT_TRUE(allowed) << allowed.error();
    std::set<std::string, std::less<>> granted;
    for (const auto& [key, grants] : allowed->allowed) {
        if (key.starts_with("plugin:")) granted.insert(key);
    }

    std::vector<std::pair<std::string, std::string>> calls;
    std::set<std::string, std::less<>> with_row;
    for (const Row& row : rows) {
        EXPECT_TRUE(granted.contains(row.key)) << row.key << " is not granted";
        EXPECT_TRUE(with_row.insert(std::string(row.key)).second) << row.key << " has two rows";
        calls.emplace_back(row.key, row.args);
    }
    for (const auto& key : granted) {
        const std::string plugin = plugin_of(key);
        if (unregistered_plugins.contains(plugin)) {
            calls.emplace_back(key, "{}");
        } else {
            EXPECT_TRUE(with_row.contains(key)) << key << " is granted but has no row";
        }
    }

    platform().page(hosts::app, "/app/timezone", table_page(calls));
    start_program({{}, {{"TAVLO_SHARED_SIGNIN", "0"}}});
    const auto report = page_result("answers");
    ASSERT_TRUE(report);
    const json& answers = report->value;

    for (const Row& row : rows) {
        const json& got = answers.value(std::string(row.key), json());
        SCOPED_TRACE(std::string(row.key) + " answered " + got.dump());
        if (!row.answer.refusal.empty()) {
            EXPECT_EQ(got, (json{{"ok", false}, {"error", row.answer.refusal}, {"kind", "string"}}));
        } else {
            EXPECT_EQ(got.value("ok", false), true);
            EXPECT_TRUE(has_shape(got.value("value", json()), row.answer.shape)) << "wanted " << row.answer.shape;
        }
    }
    for (const auto& [key, args] : calls) {
        const std::string plugin = plugin_of(key);
        if (!unregistered_plugins.contains(plugin)) continue;
        EXPECT_EQ(answers.value(key, json()),
                  (json{{"ok", false}, {"error", "plugin " + plugin + " not found"}, {"kind", "string"}}))
            << key;
    }
}

}  // namespace
}  // namespace e2e
