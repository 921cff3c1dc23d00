// Texts a page hands to the shell arrive whole: a nul or a lone surrogate inside a command
// name, an event name or a title cuts nothing off. A lone surrogate becomes U+FFFD, as the
// engine writes it wherever it turns page text into UTF-8.
#include "tests/e2e/harness/e2e_test.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Sends texts holding nuls and lone surrogates from a served page through commands, events and
// window titles, and compares what comes back byte for byte. Each page is registered before
// start_program, runs its calls on load and reports the answers as JSON. A cut text would show as
// a command that runs, an event at the wrong listener or a window found under a shorter label.
// Expected strings with a nul carry the s suffix, since a plain literal would itself end at the
// nul.
class PageTexts : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
};

// The refusal quotes the name it checked, so comparing the full message shows exactly which bytes
// reached the check.
std::string acl_refusal(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

// The js text is written as a raw literal, so its escapes are decoded by the page's engine and not
// by C++.
struct NameCase {
    std::string js;     // the name as a JavaScript literal
    std::string whole;  // what the access check must see, in UTF-8
};

TEST_F(PageTexts, a_command_name_reaches_the_access_check_whole) {
    const std::vector<NameCase> names{
        {R"('tts_stop\u0000x')", "tts_stop\0x"s},
        {R"('tts_stop\u0000')", "tts_stop\0"s},
        {R"('tts_stop\ud800')", "tts_stop\xEF\xBF\xBD"},
        {R"('tts_stop\udc00\ud800x')", "tts_stop\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {R"('plugin:window|title\u0000|set_size')", "plugin:window|title\0|set_size"s},
    };
    std::string list;
    // The comma left after the last name adds no element to a JavaScript array, so the results
    // still match names in number.
    for (const auto& name : names) list += name.js + ", ";
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const results = [];
      for (const name of [)JS" + list + R"JS(]) results.push(await e2e.call(name, {}));
      await e2e.report('names', results);
      // The one run of the speech tool that should be on record.
      await e2e.report('marker', await e2e.call('tts_stop', {}));
    )JS"));
    start_program();
    const auto results = page_result("names");
    ASSERT_TRUE(results);
    // Stops the test on a wrong count, before the loop indexes the results.
    ASSERT_EQ(results->value.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(results->value[i], (json{{"ok", false}, {"error", acl_refusal(names[i].whole)}, {"kind", "string"}}))
            << names[i].js;
    }
    const auto marker = page_result("marker");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->value, (json{{"ok", true}, {"value", nullptr}}));
    const auto calls = stub_calls();
    // The single record belongs to the marker call; any earlier name shortened to tts_stop would
    // have added another.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tool, "spd-say");
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"-C"});
}

TEST_F(PageTexts, event_names_and_labels_with_a_nul_reach_only_their_own) {
    // Each payload marks its own emit: 1 goes to the long name, 3 to a label no window has, 2 to
    // the short name.
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const seen = { whole: [], cut: [] };
      let last;
      const lastSeen = new Promise((resolve) => { last = resolve; });
      await __TAVLO_SHELL__.event.listen('tick\u0000x', (e) => seen.whole.push([e.event, e.payload]));
      await __TAVLO_SHELL__.event.listen('tick', (e) => { seen.cut.push([e.event, e.payload]); if (e.payload === 2) last(); });
      await __TAVLO_SHELL__.event.emit('tick\u0000x', 1);
      // No window bears this label, though it begins with this window's.
      await __TAVLO_SHELL__.event.emitTo('main\u0000x', 'tick', 3);
      // Events reach a page in the order they were sent: this one comes last.
      await __TAVLO_SHELL__.event.emit('tick', 2);
      await lastSeen;
      await e2e.report('seen', seen);
    )JS"));
    start_program();
    const auto seen = page_result("seen");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->value["whole"], (json::array({json::array({"tick\0x"s, 1})})));
    // A 1 here would mean the event name was cut, a 3 that the label was cut to "main". The arrays
    // are spelled out because nested braces holding a string and a value would turn into a JSON
    // object.
    EXPECT_EQ(seen->value["cut"], (json::array({json::array({"tick", 2})})));
}

TEST_F(PageTexts, a_window_title_keeps_what_follows_a_nul) {
    platform().page(hosts::app, "/app/titled", script_page(""));
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const opened = await e2e.call('tavlo_open_window', { url: )JS" + js_string(https(hosts::app, "/app/titled")) +
                                                             R"JS(, label: 'private-titled', title: 'Game\u0000 of a stranger' });
      const title = await e2e.call('plugin:window|title', { label: 'private-titled' });
      const other = await e2e.call('plugin:window|title', { label: 'private-titled\u0000x' });
      await e2e.report('title', { opened, title, other });
    )JS"));
    auto& program = start_program();
    const auto title = page_result("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->value["opened"], (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(title->value["title"], (json{{"ok", true}, {"value", "Game\0 of a stranger"s}}));
    // A label cut at the nul would have found the open window and answered with its title.
    EXPECT_EQ(title->value["other"],
              (json{{"ok", false}, {"error", "window `private-titled\0x` not found"s}, {"kind", "string"}}));
    // The desktop cannot show a nul: it sees U+FFFD in its place, and the rest.
    EXPECT_TRUE(wait_window(program, [](const WindowInfo& w) { return w.title == "Game\xEF\xBF\xBD of a stranger"; }))
        << display().describe(program.pid());
}

TEST_F(PageTexts, a_large_argument_keeps_every_character) {
    // Long enough to cross as UTF-8 bytes; two units of a pair, one left alone, and a nul.
    platform().page(hosts::app, "/app/titled", script_page(""));
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const title = 'a\u00e9\u20ac\ud83d\ude00\ud800\u0000z'.repeat(20000);
      const opened = await e2e.call('tavlo_open_window', { url: )JS" + js_string(https(hosts::app, "/app/titled")) +
                                                             R"JS(, label: 'private-titled', title });
      await e2e.report('title', { opened, title: await e2e.call('plugin:window|title', { label: 'private-titled' }) });
    )JS"));
    start_program();
    const auto title = page_result("title");
    ASSERT_TRUE(title);
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\0z"s;
    EXPECT_EQ(title->value["opened"], (json{{"ok", true}, {"value", nullptr}}));
    // Compares every round, so a character split or lost at any point of the long text fails the
    // test.
    EXPECT_EQ(title->value["title"], (json{{"ok", true}, {"value", expected}}));
}

}  // namespace
}  // namespace e2e
