// The download and remote-desktop rows of the dispatcher behind the real window shell: a
// local page streams an update in three chunks (watching the progress events) and an
// app-store download in three chunks, cancels a second one, and calls the four remote-desktop
// commands, with arguments the inputs refuse first. The page reports every outcome to
// "finish", which also checks the files; the process exits 0 when all are as expected.
// Needs a display (run under Xvfb).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/main/program_shell.hpp"
#include "src/main/dispatcher.hpp"
#include "src/downloads/download_slot.hpp"

namespace {

namespace fs = std::filesystem;
using platform::shell::App;
using platform::shell::Request;

// Each check is awaited before the next starts, since a chunk's answer depends on the begin and
// the chunks before it. The check function stores a rejection instead of passing it on, so a
// refused call does not end the sequence. The listener is awaited before the first begin so that
// no progress event is missed, and finish is held back until three events have arrived, because
// they may come later than the replies to their chunks.
constexpr const char* page = R"html(<!doctype html><html><body><script>
const shell = window.__TAVLO_SHELL__;
const outcomes = {};
const progress = [];
let progressDone;
const allProgress = new Promise((resolve) => { progressDone = resolve; });
async function check(name, cmd, args) {
  try {
    const value = await shell.core.invoke(cmd, args);
    outcomes[name] = { ok: value === undefined ? null : value };
  } catch (error) {
    outcomes[name] = { err: String(error) };
  }
}
(async () => {
  await shell.event.listen('tavlo://update-progress', (e) => {
    progress.push(e.payload);
    if (progress.length === 3) progressDone();
  });
  await check('update_negative_total', 'tavlo_update_begin', { filename: 'u.AppImage', total: -3 });
  await check('update_fraction_total', 'tavlo_update_begin', { filename: 'u.AppImage', total: 2.5 });
  await check('update_begin', 'tavlo_update_begin', { filename: 'dir/u 1.AppImage', total: 3 });
  for (let i = 1; i <= 3; ++i) await check('update_chunk' + i, 'tavlo_update_chunk', { data: 'QQ==' });
  await check('morvik_no_name', 'tavlo_morvik_begin', {});
  await check('morvik_kind', 'tavlo_morvik_begin', { filename: 'setup.exe.zip' });
  await check('morvik_begin', 'tavlo_morvik_begin', { filename: 'a.deb', total: null, slot: 'ignored' });
  await check('morvik_chunk_type', 'tavlo_morvik_chunk', { data: 5 });
  await check('morvik_chunk1', 'tavlo_morvik_chunk', { data: 'QUJD' });
  await check('morvik_chunk2', 'tavlo_morvik_chunk', { data: 'REVG\r\n' });
  await check('morvik_chunk3', 'tavlo_morvik_chunk', { data: 'R0g=' });
  await check('morvik_bad', 'tavlo_morvik_chunk', { data: 'QUJD\v' });
  await check('morvik_begin_b', 'tavlo_morvik_begin', { filename: 'b.deb' });
  await check('morvik_cancel', 'tavlo_morvik_cancel', {});
  await check('morvik_after_cancel', 'tavlo_morvik_chunk', { data: 'QUJD' });
  await check('rd_info', 'tavlo_rd_info', {});
  await check('rd_start', 'tavlo_rd_start', {});
  await check('rd_new_password', 'tavlo_rd_new_password', {});
  await check('rd_set_password', 'tavlo_rd_set_password', { password: '' });
  await check('rd_set_no_password', 'tavlo_rd_set_password', {});
  await check('rd_set_number', 'tavlo_rd_set_password', { password: 12345678 });
  await allProgress;
  outcomes.progress = progress;
  await shell.core.invoke('finish', outcomes);
})();
</script></body></html>)html";

// Set by main before the shell starts; the expected paths and the file checks are built from it,
// and handle removes the directory at the end.
fs::path tmpdir;

// A function and not a constant, because the expected paths contain the temporary directory, which
// exists only once main has run.
nlohmann::json wanted() {
    // The page asks for "dir/u 1.AppImage": the directory part and the blank are gone from the
    // name that is used.
    const std::string update = (tmpdir / "tavlo-update" / "u1.AppImage").string();
    const std::string morvik = (tmpdir / "tavlo-morvik").string();
    // These two build the same one-key objects that check() stores in the page, so the whole
    // report can be compared at once. A command without a value is stored as null, hence
    // ok(nullptr).
    auto err = [](std::string text) { return nlohmann::json{{"err", std::move(text)}}; };
    auto ok = [](nlohmann::json v) { return nlohmann::json{{"ok", std::move(v)}}; };
    // Even an empty password gets as far as this refusal, while a missing or numeric one is
    // refused earlier by the input. Arguments are thus decoded before the page is judged.
    const std::string gate = "not the remote-desktop app";
    // Each update chunk decodes to one byte, so received runs 1, 2, 3. The first three app-store
    // chunks carry 3, 3 and 2 bytes, which gives the running sums 3, 6, 8; a trailing CR LF is
    // accepted, a vertical tab is not. Percentages are rounded to the nearest whole number: 2 of 3
    // is 66.7 and is reported as 67.
    return {
        {"update_negative_total",
         err("invalid args `total` for command `tavlo_update_begin`: invalid value: integer `-3`, expected u64")},
        {"update_fraction_total",
         err("invalid args `total` for command `tavlo_update_begin`: invalid type: floating point `2.5`, expected u64")},
        {"update_begin", ok(update)},
        {"update_chunk1", ok(1)},
        {"update_chunk2", ok(2)},
        {"update_chunk3", ok(3)},
        {"morvik_no_name", err("invalid args `filename` for command `tavlo_morvik_begin`: command tavlo_morvik_begin "
                               "missing required key filename")},
        {"morvik_kind", err("unsupported installer kind")},
        {"morvik_begin", ok(morvik + "/a.deb")},
        {"morvik_chunk_type",
         err("invalid args `data` for command `tavlo_morvik_chunk`: invalid type: integer `5`, expected a string")},
        {"morvik_chunk1", ok(3)},
        {"morvik_chunk2", ok(6)},
        {"morvik_chunk3", ok(8)},
        {"morvik_bad", err("bad base64")},
        {"morvik_begin_b", ok(morvik + "/b.deb")},
        {"morvik_cancel", ok(nullptr)},
        {"morvik_after_cancel", err("no download in progress")},
        {"rd_info", err(gate)},
        {"rd_start", err(gate)},
        {"rd_new_password", err(gate)},
        {"rd_set_password", err(gate)},
        {"rd_set_no_password", err("invalid args `password` for command `tavlo_rd_set_password`: command "
                                   "tavlo_rd_set_password missing required key password")},
        {"rd_set_number", err("invalid args `password` for command `tavlo_rd_set_password`: invalid type: integer "
                              "`12345678`, expected a string")},
        {"progress", nlohmann::json::array({{{"received", 1}, {"total", 3}, {"percent", 33}},
                                            {{"received", 2}, {"total", 3}, {"percent", 67}},
                                            {{"received", 3}, {"total", 3}, {"percent", 100}}})},
    };
}

// A file that cannot be opened gives an empty string, which then fails the content comparison in
// handle.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool handle(Request request) {
    if (request.name != "finish") return tavlo::dispatch_command(std::move(request));
    const auto report = nlohmann::json::parse(request.body.data());
    bool passed = report == wanted();
    // Both texts are printed in full, since comparing whole objects does not tell which outcome
    // differs.
    if (!passed) std::fprintf(stderr, "got %s\nwanted %s\n", report.dump().c_str(), wanted().dump().c_str());
    const std::string update = read_file(tmpdir / "tavlo-update" / "u1.AppImage");
    const std::string morvik = read_file(tmpdir / "tavlo-morvik" / "a.deb");
    // Replies alone do not prove what reached the disk. The refused chunk and the later begin must
    // leave the eight bytes of a.deb as they were, and the cancel must have removed b.deb.
    if (update != "AAA" || morvik != "ABCDEFGH" || fs::exists(tmpdir / "tavlo-morvik" / "b.deb")) {
        std::fprintf(stderr, "files: update \"%s\", a.deb \"%s\", b.deb %s\n", update.c_str(), morvik.c_str(),
                     fs::exists(tmpdir / "tavlo-morvik" / "b.deb") ? "kept" : "gone");
        passed = false;
    }
    // Comes after the files have been read. With the error code given, a failed removal does not
    // throw and leaves the verdict as it is.
    std::error_code ec;
    fs::remove_all(tmpdir, ec);
    request.reply.resolve_null();
    request.app.exit(passed ? 0 : 1);
    return true;
}

}  // namespace

int main() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tavlo-download-shell-XXXXXX";
    // Status 2 sets a failed set-up apart from 1, which stands for a wrong outcome.
    if (!mkdtemp(tmpl)) return 2;
    tmpdir = tmpl;
    // Done before the shell starts, so that the downloads land in the directory where wanted() and
    // handle() look for them. The final 1 replaces a value already set.
    setenv("TMPDIR", tmpl, 1);
    main_test::run_shell(page, handle, [](App app) -> platform::shell::Result {
        // Both slots are handed to the app before the window is built, because the page begins to
        // call the download commands as soon as it loads.
        app.manage<tavlo::UpdateSlot>();
        app.manage<tavlo::MorvikSlot>();
        platform::shell::WindowOptions options;
        options.label = "main";  // no address: the own scheme's index.html
        auto window = app.build_window(std::move(options));
        if (!window) return std::unexpected(window.error());
        return {};
    });
}
