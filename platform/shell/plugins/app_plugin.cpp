// The app plugin: the application's identity and a few process-wide switches.
#include "platform/shell/app_state.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"

namespace platform::shell {

namespace {

void answer_null(Request request) { request.reply.resolve_null(); }
void answer_true(Request request) { request.reply.resolve_bool(true); }
void answer_none(Request request) { request.reply.resolve_json("[]"); }

void identifier(Request request) { request.reply.resolve_json(json_string(request.app.config().identifier)); }
void name(Request request) { request.reply.resolve_json(json_string(request.app.config().package.name)); }
void version(Request request) { request.reply.resolve_json(json_string(request.app.config().version)); }
void shell_version(Request request) { request.reply.resolve_json(json_string(kShellVersion)); }

// Shows or hides every window of the application.
template <bool Show>
void set_all_visible(Request request) {
    auto app = detail::AppState::of(request.app);
    std::vector<std::shared_ptr<detail::WindowState>> windows;
    {
        std::lock_guard guard(app->windows_mutex);
        for (const auto& [label, state] : app->windows) windows.push_back(state);
    }
    for (const auto& state : windows) {
        auto done = Show ? detail::WindowState::handle(state).show() : detail::WindowState::handle(state).hide();
        if (!done) {
            request.reply.reject(done.error());
            return;
        }
    }
    request.reply.resolve_null();
}

// Sorted by name. Commands without an effect on this desktop answer null.
constexpr PluginCommand kCommands[] = {
    {"app_hide", set_all_visible<false>},
    {"app_show", set_all_visible<true>},
    {"bundle_type", answer_null},
    {"default_window_icon", answer_null},
    {"fetch_data_store_identifiers", answer_none},
    {"identifier", identifier},
    {"name", name},
    {"register_listener", answer_null},
    {"remove_data_store", answer_null},
    {"remove_listener", answer_null},
    {"set_app_theme", answer_null},
    {"set_dock_visibility", answer_null},
    {"shell_version", shell_version},
    {"supports_multiple_windows", answer_true},
    {"version", version},
};

}  // namespace

const Plugin kAppPlugin{"app", kCommands};

}  // namespace platform::shell
