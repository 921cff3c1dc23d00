// The webview plugin: the web views (one per window, bearing its label), where each sits in
// its window and how large it is, in physical pixels, and the engine's inspector. The
// inspector opens only in a web view whose window was built with developer tools; the
// program builds none, so there the toggle refuses. Runs on the main thread.
#include "platform/shell/app_state.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/shell/plugins/target.hpp"

namespace platform::shell {

namespace {

std::expected<std::shared_ptr<detail::WindowState>, std::string> target_webview(const Request& request) {
    auto window = target_window(request, "webview");
    if (!window) return std::unexpected(window.error());
    auto state = detail::WindowState::of(*window);
    if (auto alive = state->alive(); !alive) return std::unexpected(alive.error());
    return state;
}

void all_webviews(Request request) {
    auto app = detail::AppState::of(request.app);
    nlohmann::json webviews = nlohmann::json::array();
    {
        std::lock_guard guard(app->windows_mutex);
        for (const auto& [label, state] : app->windows) webviews.push_back({{"label", label}, {"window_label", label}});
    }
    request.reply.resolve_json(json_text(webviews));
}

// The top left corner in the window's client area.
void position(Request request) {
    auto state = target_webview(request);
    if (!state) return request.reply.reject(state.error());
    GtkWidget* webview = GTK_WIDGET((*state)->webview);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(webview, GTK_WIDGET((*state)->window), 0, 0, &x, &y)) {
        return request.reply.reject("webview_position: the web view has not been shown yet");
    }
    const int scale = gtk_widget_get_scale_factor(webview);
    request.reply.resolve_json(json_text({{"x", x * scale}, {"y", y * scale}}));
}

void size(Request request) {
    auto state = target_webview(request);
    if (!state) return request.reply.reject(state.error());
    GtkWidget* webview = GTK_WIDGET((*state)->webview);
    const int scale = gtk_widget_get_scale_factor(webview);
    request.reply.resolve_json(json_text({{"width", gtk_widget_get_allocated_width(webview) * scale},
                            {"height", gtk_widget_get_allocated_height(webview) * scale}}));
}

// Opens the inspector, or closes it when it is open.
void toggle_devtools(Request request) {
    auto state = target_webview(request);
    if (!state) return request.reply.reject(state.error());
    WebKitWebView* webview = (*state)->webview;
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webview))) {
        return request.reply.reject("internal_toggle_devtools: developer tools are off in this web view");
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
    request.reply.resolve_null();
}

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"get_all_webviews", all_webviews},
    {"internal_toggle_devtools", toggle_devtools},
    {"webview_position", position},
    {"webview_size", size},
};

}  // namespace

const Plugin kWebviewPlugin{"webview", kCommands};

}  // namespace platform::shell
