// The image and menu plugins from the real panel page: an image read from a PNG file gives
// its pixels back, and a window menu bar takes its room from the web view and answers the
// keyboard through X. (Every granted key's shape is checked in builtin_plugins_test.cpp.)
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

// The script with the fixture's path and its bytes in place of FIXTURE and PNG.
std::string with_values(std::string script) {
    const std::pair<std::string, std::string> values[] = {
        {"FIXTURE", json(kFixture).dump()},
        {"PNG", fixture_bytes().dump()},
    };
    for (const auto& [name, value] : values) {
        for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size())) {
            script.replace(at, name.size(), value);
        }
    }
    return script;
}

// The fixture's pixels come back whole, read from its file and from its bytes.
TEST_F(ImageMenu, a_png_files_pixels_come_back_from_its_path_and_its_bytes) {
    platform().page(hosts::app, "/app/timezone", script_page(with_values(R"JS(
      const pixels = async (made) => made.ok ? e2e.call('plugin:image|rgba', { rid: made.value.rid }) : made;
      await e2e.report('pixels', {
        path: await pixels(await e2e.call('plugin:image|from_path', { path: FIXTURE })),
        bytes: await pixels(await e2e.call('plugin:image|from_bytes', new Uint8Array(PNG))),
      });
    )JS")));
    start_program();
    const auto pixels = platform().wait_result("pixels");
    ASSERT_TRUE(pixels);
    const json wanted = {{"ok", true}, {"value", kFixturePixels}};
    EXPECT_EQ(pixels->value["path"], wanted);
    EXPECT_EQ(pixels->value["bytes"], wanted);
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
