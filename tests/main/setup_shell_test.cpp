// The set-up step behind the real window shell, with the shared sign-in off: the main
// window opens (here on the placeholder page, as for a start address that is no web
// address) with the title, the page globals of the start-up script and both download slots
// registered, an already registered slot kept. Needs a display (run under Xvfb).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/main/program_shell.hpp"
#include "src/main/dispatcher.hpp"
#include "src/downloads/download_slot.hpp"
#include "src/main/main_window.hpp"

namespace {

using platform::shell::App;
using platform::shell::Request;

constexpr const char* start_address = "placeholder \"start\" \\ \u06A9";
constexpr const char* title = "Setup \u06A9 title";

constexpr const char* page = R"html(<!doctype html><html><body><script>
const outcomes = {
  panel_url: window.__TV_PANEL_URL,
  boot_lang: window.__TV_BOOT_LANG,
};
window.__TAVLO_SHELL__.core.invoke('tavlo_app_ready', {}).catch((e) => { outcomes.ready = String(e); })
  .then(() => setTimeout(() => window.__TAVLO_SHELL__.core.invoke('finish', outcomes), 0));
</script></body></html>)html";

bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    return ok;
}

bool handle(Request request) {
    if (request.name != "finish") return tavlo::dispatch_command(std::move(request));
    const auto report = nlohmann::json::parse(request.body.data());
    const nlohmann::json wanted = {
        {"panel_url", start_address},
        {"boot_lang", "de"},
        {"ready", "ready: not the application's own page"},
    };
    const App& app = request.app;
    const auto window = app.get_window("main");
    bool passed = check(report == wanted, "page globals") && check(window.has_value(), "main window");
    if (passed) {
        passed = check(window->title() == std::expected<std::string, std::string>(title), "title") &&
                 check(window->is_visible() == std::expected<bool, std::string>(true), "visible") &&
                 check(app.try_state<tavlo::MorvikSlot>() != nullptr, "app-store slot") &&
                 check(app.try_state<tavlo::UpdateSlot>() && app.try_state<tavlo::UpdateSlot>()->state().total == 7,
                       "update slot registered first stays");
    }
    if (!passed) std::fprintf(stderr, "report %s\n", report.dump().c_str());
    request.reply.resolve_null();
    request.app.exit(passed ? 0 : 1);
    return true;
}

}  // namespace

int main() {
    ::setenv("TAVLO_SHARED_SIGNIN", "0", 1);
    ::setenv("LC_ALL", "C", 1);  // one byte: the boot language comes from LANG
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_DE.UTF-8", 1);

    main_test::run_shell(page, handle, [](App app) {
        app.manage<tavlo::UpdateSlot>(tavlo::DownloadState{std::nullopt, 7, 0});
        return tavlo::setup_main_window(std::move(app), title, start_address);
    });
}
