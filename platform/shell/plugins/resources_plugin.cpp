// The resources plugin: closes one resource of the calling web view. Also the per-web-view
// tables that the image and menu plugins fill.
#include "platform/shell/app_state.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/resources.hpp"

namespace platform::shell {

namespace {

// The table lives as data of the web view object.
constexpr const char* kTableKey = "platform-shell-resources";

ResourceTable* table_of(gpointer view) {
    return static_cast<ResourceTable*>(g_object_get_data(G_OBJECT(view), kTableKey));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (ResourceTable* table = table_of(view)) table->clear();
}

void on_destroy(GtkWidget* view, gpointer) { g_object_set_data(G_OBJECT(view), kTableKey, nullptr); }

Answer close(Request& request) {
    ArgReader args(request.name, request.body);
    auto id = args.required_count("rid");
    if (!id) return std::unexpected(id.error());
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    if (auto closed = (*table)->close(*id); !closed) return std::unexpected(closed.error());
    return "null";
}

constexpr PluginCommand kCommands[] = {
    {"close", answered<close>},
};

}  // namespace

std::expected<ResourceTable*, std::string> resources_of(const Webview& webview) {
    const auto state = detail::WindowState::of(webview);
    if (auto alive = state->alive(); !alive) return std::unexpected(alive.error());
    if (ResourceTable* table = table_of(state->webview)) return table;
    auto* table = new ResourceTable();
    // The web view owns the table from here on.
    g_object_set_data_full(G_OBJECT(state->webview), kTableKey, table,
                           [](gpointer p) { delete static_cast<ResourceTable*>(p); });
    g_signal_connect(state->webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(state->webview, "destroy", G_CALLBACK(on_destroy), nullptr);
    return table;
}

const Plugin kResourcesPlugin{"resources", kCommands};

}  // namespace platform::shell
