// The app-store page in the real program drives the install bridge: installers downloaded
// in 2 MiB chunks are installed (an AppImage into ~/Applications, a Debian package through
// the recording pkexec stub), listed and launched; foreign addresses call nothing.
#include "tests/e2e/harness/e2e_test.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the real program on a store page served by the test platform, and checks the replies that
// page collects, the files left on disk and the recorded stub calls. Each test registers its
// downloads and its page before start_program, because the page's script sends its requests as
// soon as it loads. The script ends with one report, which wait_result returns. Disk and stub
// records are read only after that report, when every install the script waited for has ended.
constexpr std::string_view store_path = "/app/morvik-desktop";

// A shell script padded past two flushes, so the stream takes three chunks.
std::string appimage_body() {
    // The last "#" opens a shell comment that swallows the padding, so running the file does
    // nothing but the echo.
    std::string body = "#!/bin/sh\necho launched > \"$HOME/launched\"\n#";
    // 5 << 20 is 5,242,880 bytes: two full chunks of 2 MiB and a last one of a little over 1 MiB,
    // which also has room for the script's own lines.
    body.append(std::size_t{5} << 20, 'x');
    return body + "\n";
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that is missing or cannot be opened reads as an empty string, so a comparison with
    // expected content fails without an exception.
    return {std::istreambuf_iterator<char>(in), {}};
}

class Morvik : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // Set after the base set-up, so nothing there can replace it, and before the test body
        // starts the program.
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
};

TEST_F(Morvik, page_installs_lists_and_launches_through_the_bridge) {
    const std::string image = appimage_body();
    // Registered without a query, while the page asks for it with "?sig=1"; the installed name
    // expected below carries no query either.
    platform().reply("/files/Tavlo-Maps-1.2.3.AppImage", {.body = image, .content_type = "application/octet-stream"});
    platform().reply("/files/tavlo-chat.deb", {.body = "debian package", .content_type = "application/octet-stream"});
    // The refused addresses go first and are not waited for, so their replies must precede those
    // of "maps". Each real install is awaited before the next message, which keeps the reply order
    // fixed. The first launch path is wrapped in double quotes and must still be accepted; with an
    // empty list it becomes a pair of quotes, so the script goes on to its report instead of
    // failing on apps[0].
    platform().page(hosts::app, store_path, script_page(std::string(morvik_bridge_client()) + R"JS(
      send({ op: 'hello' });
      await waitFor((d) => d.op === 'hello');
      send({ op: 'install', key: 'foreign', url: 'https://)JS" + std::string(hosts::foreign) + R"JS(/Tavlo.AppImage' });
      send({ op: 'install', key: 'plain', url: 'http://' + location.host + '/files/Tavlo-Maps-1.2.3.AppImage' });
      send({ op: 'install', key: 'maps', url: '/files/Tavlo-Maps-1.2.3.AppImage?sig=1', size: )JS" +
                                                         std::to_string(image.size()) + R"JS( });
      await ended('maps');
      send({ op: 'install', key: 'chat', url: 'https://' + location.host + '/files/tavlo-chat.deb', kind: null });
      await ended('chat');
      send({ op: 'installed', id: 7 });
      const list = await waitFor((d) => d.op === 'installed');
      send({ op: 'launch', id: 8, path: '"' + (list.apps.length ? list.apps[0].location : '') + '"' });
      send({ op: 'launch', id: 9, path: '/usr/bin/true' });
      await waitFor((d) => d.op === 'launched' && d.id === 8);
      await waitFor((d) => d.op === 'launched' && d.id === 9);
      // Timed progress replies vary; the final one of each download has rate 0.
      await e2e.report('store', replies.filter((d) => d.op !== 'hello' && (d.op !== 'progress' || d.rate === 0)));
    )JS"));
    start_program({.args = {https(hosts::app, store_path)}});
    const auto result = platform().wait_result("store");
    ASSERT_TRUE(result);

    const std::string installed = home + "/Applications/Tavlo-Maps-1.2.3.AppImage";
    const auto state = [](std::string_view key, std::string_view name) {
        return nlohmann::json{{"tavloMorvikReply", 1}, {"op", "state"}, {"key", key}, {"state", name}};
    };
    // Takes the reply by value, so adding a field leaves the caller's object as it was.
    const auto with = [](nlohmann::json reply, std::string_view field, nlohmann::json value) {
        reply[std::string(field)] = std::move(value);
        return reply;
    };
    const auto final_progress = [](std::string_view key, std::size_t size) {
        return nlohmann::json{{"tavloMorvikReply", 1}, {"op", "progress"}, {"key", key},
                              {"received", size}, {"total", size}, {"rate", 0}};
    };
    // Compared as a whole and in order, so an extra, missing or misplaced reply fails. The size 14
    // is the length of "debian package". The additional braces around the app entry make "apps" an
    // array holding one object.
    const nlohmann::json want = {
        with(state("foreign", "failed"), "reason", "not a Tavlo address"),
        with(state("plain", "failed"), "reason", "not a Tavlo address"),
        state("maps", "downloading"),
        final_progress("maps", image.size()),
        state("maps", "verifying"),
        state("maps", "installing"),
        with(state("maps", "installed"), "path", installed),
        state("chat", "downloading"),
        final_progress("chat", 14),
        state("chat", "verifying"),
        state("chat", "installing"),
        with(state("chat", "installed"), "path", ""),
        {{"tavloMorvikReply", 1}, {"op", "installed"}, {"id", 7},
         {"apps", {{{"key", "Tavlo-Maps-1.2.3.AppImage"}, {"location", installed},
                    {"name", "Tavlo-Maps-1.2.3"}, {"version", "1.2.3"}}}}},
        {{"tavloMorvikReply", 1}, {"op", "launched"}, {"id", 8}},
        {{"tavloMorvikReply", 1}, {"op", "launched"}, {"id", 9}, {"error", "not a Tavlo program"}},
    };
    EXPECT_EQ(result->value, want);

    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 5 MiB bodies on a mismatch.
    EXPECT_TRUE(read_file(installed) == image) << "the installed file differs from the download";
    // The download carries no file mode, so the execute bits must come from the install step.
    EXPECT_EQ(fs::status(installed).permissions(), static_cast<fs::perms>(0755));
    const std::string deb = tmp_dir + "/tavlo-morvik/tavlo-chat.deb";
    const auto calls = stub_calls();
    // Only the Debian package goes through pkexec; installing the AppImage and launching it must
    // leave no record here.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tool, "pkexec");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"apt-get", "install", "-y", deb}));
    // is_empty throws when the path does not exist, so this also needs the directory itself to
    // outlive the installs.
    EXPECT_TRUE(fs::is_empty(tmp_dir + "/tavlo-morvik")) << "downloads are removed once installed";
    // Only the foreign and plain addresses fetched nothing.
    EXPECT_EQ(platform().requests_to("/files/Tavlo-Maps-1.2.3.AppImage").size(), 1u);
    // The launched program runs on its own; it leaves its mark.
    for (int i = 0; i < 400 && !fs::exists(home + "/launched"); ++i) ::usleep(25000);
    // The wait above gives up after 400 × 25 ms, or 10 seconds; a mark that never appeared then
    // reads as empty and fails here.
    EXPECT_EQ(read_file(home + "/launched"), "launched\n");
}

TEST_F(Morvik, failed_and_cancelled_installs_report_their_reason) {
    // With the stub failing, a package that gets as far as the installer ends with "installer exit
    // 100", which tells it apart from one refused earlier.
    stub_exit_status("pkexec", 100);
    platform().reply("/files/Big.AppImage", {.body = appimage_body(), .content_type = "application/octet-stream"});
    platform().reply("/files/tavlo-chat.deb", {.body = "debian package", .content_type = "application/octet-stream"});
    platform().reply("/files/setup.exe", {.body = "MZ", .content_type = "application/octet-stream"});
    // Each install ends before the next begins. The body has 14 bytes: a stated size of 14 + 4097
    // is one byte past the tolerance and is refused, while 14 + 4096 is just inside it and reaches
    // the installer. The path none.deb is never registered, hence the 404. The direct command
    // comes last, when no download is left for it to act on.
    platform().page(hosts::app, std::string(store_path) + "/list", script_page(std::string(morvik_bridge_client()) + R"JS(
      const reason = async (request) => {
        send(Object.assign({ op: 'install' }, request));
        const last = await ended(request.key);
        return [last.state, last.reason];
      };
      const results = {};
      send({ op: 'cancel', key: 'nobody' });
      send({ op: 'install', key: 'big', url: '/files/Big.AppImage' });
      await waitFor((d) => d.op === 'state' && d.key === 'big' && d.state === 'downloading');
      send({ op: 'cancel', key: 'big' });
      const big = await ended('big');
      results.big = big.state;
      results.over = await reason({ key: 'over', url: '/files/tavlo-chat.deb', size: 14 + 4097 });
      results.exit = await reason({ key: 'exit', url: '/files/tavlo-chat.deb', size: 14 + 4096 });
      results.exe = await reason({ key: 'exe', url: '/files/setup.exe' });
      results.missing = await reason({ key: 'missing', url: '/files/none.deb' });
      results.after = await e2e.call('tavlo_morvik_install', {});
      await e2e.report('failures', results);
    )JS"));
    start_program({.args = {https(hosts::app, std::string(store_path) + "/list")}});
    const auto result = platform().wait_result("failures");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, nlohmann::json::parse(R"({
      "big": "cancelled",
      "over": ["failed", "size differs from the catalogue"],
      "exit": ["failed", "installer exit 100"],
      "exe": ["failed", "unknown package kind"],
      "missing": ["failed", "download 404"],
      "after": {"ok": false, "error": "no download in progress", "kind": "string"}})"));
    // The cancelled download's partial file went with the slot.
    EXPECT_FALSE(fs::exists(tmp_dir + "/tavlo-morvik/Big.AppImage"));
    const auto calls = stub_calls();
    ASSERT_EQ(calls.size(), 1u) << "only the download within 4096 bytes of the catalogue is installed";
    EXPECT_EQ(calls[0].args.back(), tmp_dir + "/tavlo-morvik/tavlo-chat.deb");
}

}  // namespace
}  // namespace e2e
