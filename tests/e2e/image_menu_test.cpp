// The image, menu and resources plugins from the real panel page: every granted key answers
// in its documented shape, an image read from a PNG file gives its pixels back, and a window
// menu bar takes its room from the web view and answers the keyboard through X.
#include "tests/e2e/harness/e2e_test.hpp"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

class ImageMenu : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }

    // Presses keys in the display as the user's keyboard does (XTest, not a sent event).
    void press(std::initializer_list<std::string> keys) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
        argv.insert(argv.end(), keys);
        auto done = run_to_end({.argv = argv, .env = {"DISPLAY=" + display().name()}});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->status, 0) << done->err;
    }
};

const std::string kFixture = std::string(TAVLO_E2E_DATA_DIR) + "/images/rgba_3x2.png";
// The fixture's pixels, rows from the top (see tests/data/images/README.md).
const json kFixturePixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 16, 32, 64, 255};

json fixture_bytes() {
    std::ifstream in(kFixture, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    json out = json::array();
    for (const unsigned char c : data) out.push_back(c);
    return out;
}

// The script with the fixture's path, its bytes and its pixels in place of FIXTURE, PNG
// and PIXELS.
std::string with_values(std::string script) {
    const std::pair<std::string, std::string> values[] = {
        {"FIXTURE", json(kFixture).dump()},
        {"PNG", fixture_bytes().dump()},
        {"PIXELS", kFixturePixels.dump()},
    };
    for (const auto& [name, value] : values) {
        for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size())) {
            script.replace(at, name.size(), value);
        }
    }
    return script;
}

// What an answer must look like.
enum class Shape { Null, Bool, Text, Item, Items, Image, Size, Pixels, Refused };

bool has_shape(const json& v, Shape shape) {
    const auto item = [](const json& i) {
        return i.is_object() && i.size() == 3 && i["rid"].is_number_unsigned() && i["id"].is_string() &&
               i["kind"].is_string();
    };
    const auto size = [](const json& s, std::size_t members) {
        return s.is_object() && s.size() == members && s["width"].is_number_unsigned() &&
               s["height"].is_number_unsigned();
    };
    switch (shape) {
        case Shape::Null: return v.is_null();
        case Shape::Bool: return v.is_boolean();
        case Shape::Text: return v.is_string();
        case Shape::Item: return item(v);
        case Shape::Items: return v.is_array() && std::all_of(v.begin(), v.end(), item);
        case Shape::Image: return size(v, 3) && v["rid"].is_number_unsigned();
        case Shape::Size: return size(v, 2);
        case Shape::Pixels:
            return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& b) { return b.is_number_unsigned() && b <= 255; });
        case Shape::Refused: return false;
    }
    return false;
}

struct Row {
    std::string key;
    Shape shape;
    json value = json();  // when set, the answer exactly
};

const std::string kOtherDesktop = ": this desktop has no application menu; use set_as_window_menu or popup";

// Every key of the three plugins that the manifest grants, with valid arguments, in the
// order the page calls them (later calls use what earlier ones made).
const std::vector<Row> kRows = {
    {"plugin:image|new", Shape::Image, {{"rid", 1}, {"width", 3}, {"height", 2}}},
    {"plugin:image|from_bytes", Shape::Image, {{"rid", 2}, {"width", 3}, {"height", 2}}},
    {"plugin:image|from_path", Shape::Image, {{"rid", 3}, {"width", 3}, {"height", 2}}},
    {"plugin:image|rgba", Shape::Pixels, kFixturePixels},
    {"plugin:image|size", Shape::Size, {{"width", 3}, {"height", 2}}},
    {"plugin:menu|new", Shape::Item, {{"rid", 4}, {"id", "open"}, {"kind", "item"}}},
    {"plugin:menu|create_default", Shape::Item},
    {"plugin:menu|append", Shape::Null},
    {"plugin:menu|prepend", Shape::Null},
    {"plugin:menu|insert", Shape::Null},
    {"plugin:menu|items", Shape::Items},
    {"plugin:menu|get", Shape::Item, {{"rid", 4}, {"id", "open"}, {"kind", "item"}}},
    {"plugin:menu|text", Shape::Text, "Open"},
    {"plugin:menu|set_text", Shape::Null},
    {"plugin:menu|is_enabled", Shape::Bool, true},
    {"plugin:menu|set_enabled", Shape::Null},
    {"plugin:menu|is_checked", Shape::Bool, false},
    {"plugin:menu|set_checked", Shape::Null},
    {"plugin:menu|set_accelerator", Shape::Null},
    {"plugin:menu|set_icon", Shape::Null},
    {"plugin:menu|remove", Shape::Null},
    {"plugin:menu|remove_at", Shape::Item},
    {"plugin:menu|set_as_window_menu", Shape::Null},
    {"plugin:menu|popup", Shape::Null},
    {"plugin:menu|set_as_app_menu", Shape::Refused, "set_as_app_menu" + kOtherDesktop},
    {"plugin:menu|set_as_help_menu_for_nsapp", Shape::Refused, "set_as_help_menu_for_nsapp" + kOtherDesktop},
    {"plugin:menu|set_as_windows_menu_for_nsapp", Shape::Refused, "set_as_windows_menu_for_nsapp" + kOtherDesktop},
    {"plugin:resources|close", Shape::Null},
};

TEST_F(ImageMenu, every_granted_key_answers_in_its_documented_shape) {
    platform().page(hosts::app, "/app/timezone", script_page(with_values(R"JS(
      const out = {};
      const call = async (key, args) => { out[key] = await e2e.call(key, args); return out[key].value; };
      const made = async (args) => (await e2e.call('plugin:menu|new', args)).value.rid;
      const image = await call('plugin:image|new', { rgba: PIXELS, width: 3, height: 2 });
      await call('plugin:image|from_bytes', { bytes: PNG });
      const read = await call('plugin:image|from_path', { path: FIXTURE });
      await call('plugin:image|rgba', { rid: read.rid });
      await call('plugin:image|size', { rid: read.rid });
      const open = (await call('plugin:menu|new', { kind: 'item', id: 'open', text: 'Open' })).rid;
      const standard = (await call('plugin:menu|create_default', {})).rid;
      const wrap = await made({ kind: 'check', id: 'wrap', text: 'Wrap' });
      const late = await made({ kind: 'item', text: 'Late' });
      const file = await made({ kind: 'submenu', text: 'File' });
      await call('plugin:menu|append', { rid: file, items: [open] });
      await call('plugin:menu|prepend', { rid: file, items: [wrap] });
      await call('plugin:menu|insert', { rid: file, items: [late], position: 1 });
      await call('plugin:menu|items', { rid: file });
      await call('plugin:menu|get', { rid: file, id: 'open' });
      await call('plugin:menu|text', { rid: open });
      await call('plugin:menu|set_text', { rid: open, text: 'Open file' });
      await call('plugin:menu|is_enabled', { rid: open });
      await call('plugin:menu|set_enabled', { rid: open, enabled: true });
      await call('plugin:menu|is_checked', { rid: wrap });
      await call('plugin:menu|set_checked', { rid: wrap, checked: true });
      await call('plugin:menu|set_accelerator', { rid: open, accelerator: 'CmdOrCtrl+O' });
      await call('plugin:menu|set_icon', { rid: open, icon: image.rid });
      await call('plugin:menu|remove', { rid: file, item: late });
      await call('plugin:menu|remove_at', { rid: file, position: 0 });
      const bar = await made({ items: [file] });
      await call('plugin:menu|set_as_window_menu', { rid: bar });
      await call('plugin:menu|popup', { rid: standard });
      for (const name of ['set_as_app_menu', 'set_as_help_menu_for_nsapp', 'set_as_windows_menu_for_nsapp']) {
        await call('plugin:menu|' + name, { rid: bar });
      }
      await call('plugin:resources|close', { rid: image.rid });
      await e2e.report('calls', out);
    )JS")));
    start_program();
    const auto calls = platform().wait_result("calls");
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->value.size(), kRows.size());
    for (const auto& row : kRows) {
        const json& answer = calls->value[row.key];
        if (row.shape == Shape::Refused) {
            EXPECT_EQ(answer, json({{"ok", false}, {"error", row.value}, {"kind", "string"}})) << row.key;
            continue;
        }
        ASSERT_EQ(answer.value("ok", false), true) << row.key << ": " << answer;
        EXPECT_TRUE(has_shape(answer["value"], row.shape)) << row.key << ": " << answer;
        if (!row.value.is_null()) {
            EXPECT_EQ(answer["value"], row.value) << row.key;
        }
    }
}

// The menu bar takes its height from the web view, not from the window, and its items
// answer the keyboard: the item's shortcut, and the bar's own key (F10) with the arrows.
TEST_F(ImageMenu, a_window_menu_bar_shows_above_the_page_and_answers_the_keyboard) {
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      let count = 0;
      await window.__TAVLO_SHELL__.event.listen('menu-activated', (e) => e2e.report('event-' + ++count, e.payload));
      const made = async (args) => (await e2e.call('plugin:menu|new', args)).value.rid;
      const open = await made({ kind: 'item', id: 'open', text: 'Open', accelerator: 'Ctrl+O' });
      const wrap = await made({ kind: 'check', id: 'wrap', text: 'Wrap' });
      const file = await made({ kind: 'submenu', text: 'File', items: [wrap, open] });
      const before = window.innerHeight;
      await e2e.report('set', await e2e.call('plugin:menu|set_as_window_menu', { rid: await made({ items: [file] }) }));
      while (window.innerHeight === before) await new Promise((r) => setTimeout(r, 25));
      await e2e.report('heights', { before, after: window.innerHeight });
      while (!document.hasFocus()) await new Promise((r) => setTimeout(r, 25));
      await e2e.report('focused', true);
    )JS"));
    auto& program = start_program();
    const auto shown = wait_window(program, [](const WindowInfo& w) { return w.viewable; });
    ASSERT_TRUE(shown);
    const auto set = platform().wait_result("set");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->value, json({{"ok", true}, {"value", nullptr}}));
    const auto heights = platform().wait_result("heights");
    ASSERT_TRUE(heights);
    const int bar = heights->value["before"].get<int>() - heights->value["after"].get<int>();
    EXPECT_GT(bar, 10);
    EXPECT_LT(bar, 100);
    // The window keeps its size: the page gave up the bar's height.
    const auto after = display().windows_of(program.pid());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().height, shown->height);

    display().activate(after.front().id);
    ASSERT_TRUE(platform().wait_result("focused"));
    press({"ctrl+o"});
    const auto by_shortcut = platform().wait_result("event-1");
    ASSERT_TRUE(by_shortcut);
    EXPECT_EQ(by_shortcut->value, json({{"id", "open"}}));
    // F10 opens the bar's first menu; Down selects its first item, Return chooses it.
    press({"F10", "Down", "Return"});
    const auto by_bar = platform().wait_result("event-2");
    ASSERT_TRUE(by_bar);
    EXPECT_EQ(by_bar->value, json({{"id", "wrap"}, {"checked", true}}));
}

}  // namespace
}  // namespace e2e
