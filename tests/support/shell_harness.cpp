/*
 * Turns a scenario into a shell configuration, runs it, and maps the page's report to the exit
 * code of the process. run keeps the scenario behind a process-wide pointer, because handle is a
 * plain function and has no other way to reach it. The script in kHarness collects promise
 * outcomes in the page and sends them as the finish command, where the verdict falls and the app
 * is told to exit.
 */
#include "tests/support/shell_harness.hpp"

#include <brotli/encode.h>

#include <cstdio>
#include <memory>

namespace shell_test {

namespace {

using platform::shell::AccessGrant;
using platform::shell::AppBuilder;
using platform::shell::ShellConfig;

// Owned by the process: the shell's handler is a plain function.
Scenario* g_scenario = nullptr;

bool handle(Request request) {
    // Tested before the table, so a scenario command that is also called "finish" is never
    // reached.
    if (request.name == "finish") {
        const auto report = nlohmann::json::parse(request.body.data());
        const bool passed = g_scenario->check_report(report);
        if (!passed) std::fprintf(stderr, "report: %s\n", report.dump(1).c_str());
        request.reply.resolve_null();
        request.app.exit(passed ? 0 : 1);
        return true;
    }
    const auto it = g_scenario->commands.find(request.name);
    if (it == g_scenario->commands.end()) return false;
    it->second(request);
    return true;
}

}  // namespace

std::vector<std::uint8_t> brotli_compress(const std::string& text) {
    // Starts at the encoder's worst-case bound; size goes in as the capacity and comes back as the
    // bytes written, to which the vector is then cut.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

std::span<const std::uint8_t> stored_page(const std::string& html) {
    static std::vector<std::vector<std::uint8_t>> stored;  // never shrinks: spans stay valid
    // Growth of the outer vector moves the inner ones, and a moved vector keeps its heap buffer,
    // so earlier spans still point at their bytes.
    stored.push_back(brotli_compress(html));
    return stored.back();
}

void run_shell(ShellConfig config, platform::shell::CommandHandler handler, platform::shell::SetupStep setup) {
    AppBuilder builder(std::move(config), {.extension_dir = TAVLO_EXTENSION_DIR});
    builder.command_handler(handler);
    builder.setup(std::move(setup));
    const std::string failure = std::move(builder).run();
    std::fprintf(stderr, "build failed: %s\n", failure.c_str());
    std::_Exit(2);
}

// Both branches of check fulfil their promise, so Promise.all in finish cannot reject because of a
// failed check. An undefined value becomes null, since JSON would drop the member: check('a',
// undefined) reports {a: {ok: null}}.
const char* const kHarness = R"js(
const outcomes = {};
const pending = [];
function check(name, promise) {
  pending.push(Promise.resolve(promise).then(
    (value) => { outcomes[name] = { ok: value === undefined ? null : value }; },
    (error) => { outcomes[name] = { err: String(error) }; }));
}
function shell() { return window.__TAVLO_SHELL__; }
function invoke(cmd, args) { return (shell() ? shell().core : window.__TAVLO_SHELL_INTERNALS__).invoke(cmd, args); }
function finish() { Promise.all(pending).then(() => invoke('finish', outcomes)); }
)js";

std::string page(const std::string& script, const std::string& body) {
    return "<!doctype html><html><head><script>" + std::string(kHarness) + "</script></head><body>" + body +
           "<script>" + script + "</script></body></html>";
}

bool expect_equal(const std::string& what, const nlohmann::json& actual, const nlohmann::json& wanted) {
    if (actual == wanted) return true;
    std::fprintf(stderr, "%s: got %s, wanted %s\n", what.c_str(), actual.dump().c_str(), wanted.dump().c_str());
    return false;
}

void run(Scenario scenario) {
    // Never freed: the handler and the setup step use it until the process ends.
    g_scenario = new Scenario(std::move(scenario));
    ShellConfig config;
    config.identifier = "org.example.shelltest";
    config.product_name = "Shell test";
    config.version = "2.3.4";
    config.package.name = "Shell test";
    config.global_page_api = g_scenario->global_page_api;
    config.security = g_scenario->security;
    for (const auto& [path, html] : g_scenario->pages) config.assets.pages.emplace(path, stored_page(html));
    AccessGrant local;
    local.local = true;
    local.window_patterns = {"main"};
    for (const auto& key : g_scenario->granted) config.access.allow_list.allowed[key] = {local};
    // Granted here so that a scenario need not list it.
    config.access.allow_list.allowed["finish"] = {local};
    config.access.allow_list.has_app_manifest = true;

    run_shell(std::move(config), handle, [](App app) { return g_scenario->setup(app); });
}

}  // namespace shell_test
