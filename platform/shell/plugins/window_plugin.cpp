// The window plugin: queries of a window (the calling one, or the one named by "label").
// Commands that change windows are not offered; pages change them through the program.
#include "platform/shell/app_state.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"

namespace platform::shell {

namespace {

std::expected<Window, std::string> target_window(const Request& request) {
    ArgReader args(request.name, request.body);
    auto label = args.optional_text("label");
    if (!label) return std::unexpected(label.error());
    if (!*label) return request.webview.window();
    if (auto window = request.app.get_window(**label)) return *window;
    return std::unexpected("window `" + **label + "` not found");
}

template <class T>
void answer(Request& request, const std::expected<T, std::string>& value) {
    if (!value) return request.reply.reject(value.error());
    if constexpr (std::is_same_v<T, bool>) {
        request.reply.resolve_bool(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        request.reply.resolve_json(json_string(*value));
    } else {
        request.reply.resolve_json(nlohmann::json{{"width", value->first}, {"height", value->second}}.dump());
    }
}

// One query of the target window, named by its member.
template <auto Query>
void query(Request request) {
    auto window = target_window(request);
    if (!window) return request.reply.reject(window.error());
    answer(request, ((*window).*Query)());
}

void toggle_maximize(Request request) {
    auto window = target_window(request);
    if (!window) return request.reply.reject(window.error());
    auto maximized = window->is_maximized();
    if (!maximized) return request.reply.reject(maximized.error());
    auto done = *maximized ? window->unmaximize() : window->maximize();
    if (!done) return request.reply.reject(done.error());
    request.reply.resolve_null();
}

void all_windows(Request request) {
    auto app = detail::AppState::of(request.app);
    nlohmann::json labels = nlohmann::json::array();
    {
        std::lock_guard guard(app->windows_mutex);
        for (const auto& [label, state] : app->windows) labels.push_back(label);
    }
    request.reply.resolve_json(labels.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"get_all_windows", all_windows},
    {"inner_size", query<&Window::inner_size>},
    {"internal_toggle_maximize", toggle_maximize},
    {"is_decorated", query<&Window::is_decorated>},
    {"is_focused", query<&Window::is_focused>},
    {"is_fullscreen", query<&Window::is_fullscreen>},
    {"is_maximized", query<&Window::is_maximized>},
    {"is_visible", query<&Window::is_visible>},
    {"title", query<&Window::title>},
};

}  // namespace

const Plugin kWindowPlugin{"window", kCommands};

}  // namespace platform::shell
