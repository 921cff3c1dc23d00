// The window plugin: queries of a window (the calling one, or the one named by "label"),
// of the monitors and of the pointer. Positions and sizes are physical pixels: GTK's
// application pixels times the scale factor. Commands that change windows are not offered;
// pages change them through the program.
#include <algorithm>

#include "platform/shell/app_state.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/shell/plugins/target.hpp"

namespace platform::shell {

namespace {

template <class T>
void answer(Request& request, const std::expected<T, std::string>& value) {
    if (!value) return request.reply.reject(value.error());
    if constexpr (std::is_same_v<T, bool>) {
        request.reply.resolve_bool(*value);
    } else {
        request.reply.resolve_json(json_string(*value));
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
    request.reply.resolve_json(json_text(labels));
}

// The rest reads GTK directly: plugin commands run on the main thread.

// The target window, alive, with its GDK window (none before it was first shown).
struct Target {
    GtkWindow* window;
    GdkWindow* surface;
    int scale;
};

std::expected<Target, std::string> target(const Request& request) {
    auto window = target_window(request);
    if (!window) return std::unexpected(window.error());
    const auto state = detail::WindowState::of(*window);
    if (auto alive = state->alive(); !alive) return std::unexpected(alive.error());
    GtkWidget* widget = GTK_WIDGET(state->window);
    return Target{state->window, gtk_widget_get_window(widget), gtk_widget_get_scale_factor(widget)};
}

nlohmann::json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
nlohmann::json size_json(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}

nlohmann::json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {
        {"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
        {"position", position_json(area.x, area.y, scale)},
        {"size", size_json(area.width, area.height, scale)},
        {"scale_factor", scale},
        {"work_area", {{"position", position_json(work.x, work.y, scale)}, {"size", size_json(work.width, work.height, scale)}}},
    };
}

// A window query answered from the target; `Read` gives the answer's JSON or a refusal.
template <auto Read>
void window_query(Request request) {
    auto found = target(request);
    if (!found) return request.reply.reject(found.error());
    std::expected<nlohmann::json, std::string> answer = Read(*found);
    if (!answer) return request.reply.reject(request.name + ": " + answer.error());
    request.reply.resolve_json(json_text(*answer));
}

using Answer = std::expected<nlohmann::json, std::string>;

const std::string kNotShown = "the window has not been shown yet";

Answer outer_position(const Target& t) {
    if (!t.surface) return std::unexpected(kNotShown);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(t.surface, &frame);
    return position_json(frame.x, frame.y, t.scale);
}

Answer outer_size(const Target& t) {
    if (!t.surface) return std::unexpected(kNotShown);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(t.surface, &frame);
    return size_json(frame.width, frame.height, t.scale);
}

Answer inner_position(const Target& t) {
    if (!t.surface) return std::unexpected(kNotShown);
    int x = 0, y = 0;
    gdk_window_get_origin(t.surface, &x, &y);
    return position_json(x, y, t.scale);
}

Answer inner_size(const Target& t) {
    int width = 0, height = 0;
    gtk_window_get_size(t.window, &width, &height);
    return size_json(width, height, t.scale);
}

bool has_state(const Target& t, GdkWindowState flag) {
    return t.surface && (gdk_window_get_state(t.surface) & flag) != 0;
}

// Whether the window manager lists `state` in the window's _NET_WM_STATE (X11 only).
bool wm_state_has(const Target& t, const char* state) {
    GdkAtom type = nullptr;
    int format = 0, length = 0;
    guchar* data = nullptr;
    if (!t.surface || !gdk_property_get(t.surface, gdk_atom_intern_static_string("_NET_WM_STATE"),
                                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                                        &length, &data)) {
        return false;
    }
    const GCharPtr owned(reinterpret_cast<char*>(data));
    // GDK hands the atoms over as GdkAtoms.
    const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
    const GdkAtom wanted = gdk_atom_intern(state, FALSE);
    return std::find(atoms, atoms + length / static_cast<int>(sizeof(GdkAtom)), wanted) !=
           atoms + length / static_cast<int>(sizeof(GdkAtom));
}

Answer is_minimized(const Target& t) { return has_state(t, GDK_WINDOW_STATE_ICONIFIED); }
// GDK on X11 does not follow the manager's "above" state, only the one it asked for.
Answer is_always_on_top(const Target& t) {
    return has_state(t, GDK_WINDOW_STATE_ABOVE) || wm_state_has(t, "_NET_WM_STATE_ABOVE");
}
Answer is_closable(const Target& t) { return gtk_window_get_deletable(t.window) != FALSE; }
Answer is_enabled(const Target& t) { return gtk_widget_is_sensitive(GTK_WIDGET(t.window)) != FALSE; }
Answer is_resizable(const Target& t) { return gtk_window_get_resizable(t.window) != FALSE; }
// GTK offers maximising only to a resizable window; it has no switch against minimising.
Answer is_maximizable(const Target& t) { return is_resizable(t); }
Answer is_minimizable(const Target&) { return true; }
Answer scale_factor(const Target& t) { return t.scale; }

Answer current_monitor(const Target& t) {
    if (!t.surface) return nlohmann::json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(t.surface), t.surface));
}

// "dark" when GTK draws a dark theme: the application's preference, or a theme name (the
// GTK_THEME override first, as GTK reads it) with a dark variant.
Answer theme(const Target& t) {
    gboolean prefer_dark = FALSE;
    char* raw_name = nullptr;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(t.window)), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &raw_name, nullptr);
    const GCharPtr setting(raw_name);
    const char* forced = g_getenv("GTK_THEME");
    GCharPtr name(g_ascii_strdown(forced ? forced : setting ? setting.get() : "", -1));
    const std::string_view lower(name.get());
    const bool dark = prefer_dark || lower.ends_with(":dark") || lower.ends_with("-dark");
    return dark ? "dark" : "light";
}

// Queries of the desktop rather than of one window.
void available_monitors(Request request) {
    GdkDisplay* display = gdk_display_get_default();
    nlohmann::json monitors = nlohmann::json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    request.reply.resolve_json(json_text(monitors));
}

void primary_monitor(Request request) {
    request.reply.resolve_json(json_text(monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()))));
}

// The monitor that holds the point (physical pixels), or null off every monitor.
void monitor_from_point(Request request) {
    ArgReader args(request.name, request.body);
    const auto x = args.required_number("x");
    const auto y = x ? args.required_number("y") : x;  // the first refusal only
    if (!y) return request.reply.reject(y.error());
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const double scale = gdk_monitor_get_scale_factor(monitor);
        if (*x >= area.x * scale && *x < (area.x + area.width) * scale && *y >= area.y * scale &&
            *y < (area.y + area.height) * scale) {
            return request.reply.resolve_json(json_text(monitor_json(monitor)));
        }
    }
    request.reply.resolve_json(json_text(nullptr));
}

void cursor_position(Request request) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return request.reply.reject("cursor_position: this display has no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    request.reply.resolve_json(json_text(position_json(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1)));
}

// Window scenes and activities belong to other platforms' windows.
void no_activity(Request request) { request.reply.reject("activity_name: this desktop has no activities"); }
void no_scene(Request request) { request.reply.reject("scene_identifier: this desktop has no scenes"); }

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"activity_name", no_activity},
    {"available_monitors", available_monitors},
    {"current_monitor", window_query<current_monitor>},
    {"cursor_position", cursor_position},
    {"get_all_windows", all_windows},
    {"inner_position", window_query<inner_position>},
    {"inner_size", window_query<inner_size>},
    {"internal_toggle_maximize", toggle_maximize},
    {"is_always_on_top", window_query<is_always_on_top>},
    {"is_closable", window_query<is_closable>},
    {"is_decorated", query<&Window::is_decorated>},
    {"is_enabled", window_query<is_enabled>},
    {"is_focused", query<&Window::is_focused>},
    {"is_fullscreen", query<&Window::is_fullscreen>},
    {"is_maximizable", window_query<is_maximizable>},
    {"is_maximized", query<&Window::is_maximized>},
    {"is_minimizable", window_query<is_minimizable>},
    {"is_minimized", window_query<is_minimized>},
    {"is_resizable", window_query<is_resizable>},
    {"is_visible", query<&Window::is_visible>},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", window_query<outer_position>},
    {"outer_size", window_query<outer_size>},
    {"primary_monitor", primary_monitor},
    {"scale_factor", window_query<scale_factor>},
    {"scene_identifier", no_scene},
    {"theme", window_query<theme>},
    {"title", query<&Window::title>},
};

}  // namespace

const Plugin kWindowPlugin{"window", kCommands};

}  // namespace platform::shell
