// Downloads from the panel page, in the real program: an update streamed in three Base64
// chunks lands byte for byte in the update folder with one progress event per chunk, and the
// remote-desktop commands refuse in this build without starting anything.
#include "tests/e2e/harness/e2e_test.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

// The base SetUp assigns the whole env map, so the switch is added after it; set earlier, it would
// be overwritten. start_program copies env at launch, so a change after that call does not reach
// the running program.
class Downloads : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
    // Call it before start_program, so that the page is in place when the program asks for it.
    void serve_panel(std::string_view script) { platform().page(hosts::app, "/app/timezone", script_page(script)); }
};

// The page script repeats this number as its own size, so change both together. In file_byte the i
// / 256 term makes neighbouring 256-byte blocks differ; i * 7 alone would repeat every 256 bytes.
// For i = 300: 2100 + 1 = 2101, and 2101 % 256 = 53.
constexpr std::size_t file_size = 100000;
// The page makes the same bytes.
char file_byte(std::size_t i) { return static_cast<char>((i * 7 + i / 256) % 256); }

TEST_F(Downloads, update_streamed_in_three_chunks_arrives_whole_with_progress_events) {
    // The listener is registered before the first command, so no progress event can slip past it.
    // Each chunk call is awaited before the next, which keeps the bytes in order, and allEvents
    // holds the report back until the third event, as events may come later than the answers.
    serve_panel(R"JS(
      const size = 100000;
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; ++i) bytes[i] = (i * 7 + Math.floor(i / 256)) % 256;
      const b64 = (part) => {
        let text = '';
        for (let i = 0; i < part.length; i += 0x8000) text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
        return btoa(text);
      };
      const events = [];
      let third;
      const allEvents = new Promise((resolve) => { third = resolve; });
      await window.__TAVLO_SHELL__.event.listen('tavlo://update-progress', (e) => {
        events.push(e.payload);
        if (events.length === 3) third();
      });
      const begin = await e2e.call('tavlo_update_begin', { filename: '../Tavlo Update.AppImage', total: size });
      const answers = [];
      for (const [from, to] of [[0, 33333], [33333, 66667], [66667, size]])
        answers.push(await e2e.call('tavlo_update_chunk', { data: b64(bytes.subarray(from, to)) }));
      await allEvents;
      await e2e.report('update', { begin, answers, events });
    )JS");
    start_program();
    const auto result = platform().wait_result("update");
    ASSERT_TRUE(result);
    // The page asked for '../Tavlo Update.AppImage': the parent step and the blank are gone, and
    // the file stays in the update folder below TMPDIR.
    const std::string path = tmp_dir + "/tavlo-update/TavloUpdate.AppImage";
    EXPECT_EQ(result->value["begin"], nlohmann::json({{"ok", true}, {"value", path}}));
    // Each answer is the running total, not the size of the chunk: 33333, then 33333 + 33334 =
    // 66667, then 100000.
    EXPECT_EQ(result->value["answers"], nlohmann::json::parse(R"([{"ok":true,"value":33333},
      {"ok":true,"value":66667},{"ok":true,"value":100000}])"));
    // The percentage is rounded to the nearest whole number: 66.667 gives 67, where cutting off
    // would give 66.
    EXPECT_EQ(result->value["events"], nlohmann::json::parse(R"([{"received":33333,"total":100000,"percent":33},
      {"received":66667,"total":100000,"percent":67},{"received":100000,"total":100000,"percent":100}])"));
    std::ifstream in(path, std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    std::string want(file_size, '\0');
    for (std::size_t i = 0; i < file_size; ++i) want[i] = file_byte(i);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 100000-byte strings.
    EXPECT_TRUE(got == want) << "the file holds " << got.size() << " bytes, not the page's " << file_size;
    // An exact match: an execute bit, or any bit for group or others, fails the test.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Downloads, remote_desktop_commands_refuse_in_this_build) {
    serve_panel(R"JS(
      const answers = {};
      answers.info = await e2e.call('tavlo_rd_info', {});
      answers.start = await e2e.call('tavlo_rd_start', {});
      answers.fresh = await e2e.call('tavlo_rd_new_password', {});
      answers.set = await e2e.call('tavlo_rd_set_password', { password: 'a long password' });
      answers.unset = await e2e.call('tavlo_rd_set_password', {});
      await e2e.report('remote', answers);
    )JS");
    start_program();
    const auto result = platform().wait_result("remote");
    ASSERT_TRUE(result);
    const nlohmann::json refused = {{"ok", false}, {"error", "not the remote-desktop app"}, {"kind", "string"}};
    EXPECT_EQ(result->value["info"], refused);
    EXPECT_EQ(result->value["start"], refused);
    EXPECT_EQ(result->value["fresh"], refused);
    EXPECT_EQ(result->value["set"], refused);
    // The missing argument is reported before the command's own refusal, so this error differs
    // from the other four.
    EXPECT_EQ(result->value["unset"]["error"], "invalid args `password` for command `tavlo_rd_set_password`: command "
                                               "tavlo_rd_set_password missing required key password");
    EXPECT_TRUE(stub_calls().empty());
}

}  // namespace
}  // namespace e2e
