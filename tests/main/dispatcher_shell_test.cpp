// The dispatcher behind the real window shell: a local page of the main window calls the
// gate and ready commands, a granted name the table lacks, a name no grant admits, and
// synchronous and asynchronous commands with arguments their inputs refuse. The
// page reports every outcome to "finish"; the process exits 0 when they are as expected.
// Needs a display (run under Xvfb).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/main/program_shell.hpp"
#include "src/main/dispatcher.hpp"

namespace {

using platform::shell::App;
using platform::shell::Request;

constexpr const char* page = R"html(<!doctype html><html><body><script>
const outcomes = {};
const pending = [];
function check(name, cmd, args) {
  pending.push(window.__TAVLO_SHELL__.core.invoke(cmd, args).then(
    (value) => { outcomes[name] = { ok: value === undefined ? null : value }; },
    (error) => { outcomes[name] = { err: String(error) }; }));
}
check('gate_open', 'tavlo_gate_open', {});
check('gate_show', 'tavlo_gate_show', { ignored: 1 });
check('ready', 'tavlo_app_ready', {});
check('granted_unhandled', 'feso_devtools', {});
check('not_admitted', 'TAVLO_GATE_OPEN', {});
check('trailing_blank', 'tavlo_app_ready ', {});
check('sync_missing_key', 'tts_speak', {});
check('sync_first_failure', 'tts_speak', { text: 1, rate: true });
check('task_wrong_type', 'tavlo_window_ctl', { op: 'size', width: [800] });
check('task_missing_key', 'tavlo_open_window', { width: 'x' });
Promise.all(pending).then(() => window.__TAVLO_SHELL__.core.invoke('finish', outcomes));
</script></body></html>)html";

const nlohmann::json wanted = {
    {"gate_open", {{"err", "gate: not the application's own page"}}},
    {"gate_show", {{"err", "gate: not the application's own page"}}},
    {"ready", {{"err", "ready: not the application's own page"}}},
    {"granted_unhandled", {{"err", "Command feso_devtools not found"}}},
    {"not_admitted", {{"err", "Command TAVLO_GATE_OPEN not allowed by ACL"}}},
    {"trailing_blank", {{"err", "Command tavlo_app_ready  not allowed by ACL"}}},
    {"sync_missing_key",
     {{"err", "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"}}},
    {"sync_first_failure",
     {{"err", "invalid args `text` for command `tts_speak`: invalid type: integer `1`, expected a string"}}},
    {"task_wrong_type",
     {{"err", "invalid args `width` for command `tavlo_window_ctl`: invalid type: sequence, expected f64"}}},
    {"task_missing_key",
     {{"err", "invalid args `url` for command `tavlo_open_window`: command tavlo_open_window missing required key url"}}},
};

// The test's own command "finish" comes first; every other call goes to the program's dispatcher.
bool handle(Request request) {
    if (request.name != "finish") return tavlo::dispatch_command(std::move(request));
    const auto report = nlohmann::json::parse(request.body.data());
    const bool passed = report == wanted;
    if (!passed) std::fprintf(stderr, "got %s\nwanted %s\n", report.dump().c_str(), wanted.dump().c_str());
    request.reply.resolve_null();
    request.app.exit(passed ? 0 : 1);
    return true;
}

}  // namespace

int main() {
    main_test::run_shell(page, handle, [](App app) -> platform::shell::Result {
        platform::shell::WindowOptions options;
        options.label = "main";  // no address: the own scheme's index.html
        auto window = app.build_window(std::move(options));
        if (!window) return std::unexpected(window.error());
        return {};
    });
}
