#include "config/access_manifest.hpp"

#include <array>
#include <string>

#include "build_settings.hpp"

namespace tavlo::config {
namespace {

using platform::shell::AccessManifest;
using platform::shell::app_manifest_key;
using platform::shell::CommandPermission;
using platform::shell::ManifestEntry;
using platform::shell::PermissionGroup;

constexpr std::string_view default_set_name = "default";

constexpr std::array<std::string_view, 30> own_command_names{
    "tavlo_app_ready",      "tavlo_gate_open",        "tavlo_gate_show",
    "tavlo_window_ctl",     "tavlo_open_window",      "tavlo_open_app_window",
    "tts_available",        "tts_speak",              "tts_stop",
    "tavlo_signin_state",   "tavlo_signin_mint",      "tavlo_signin_share",
    "tavlo_signin_forget",  "tavlo_signin_forget_here",
    "tavlo_morvik_begin",   "tavlo_morvik_chunk",     "tavlo_morvik_cancel",
    "tavlo_update_begin",   "tavlo_update_chunk",
    "tavlo_morvik_install", "tavlo_morvik_installed", "tavlo_morvik_launch",
    "tavlo_update_install",
    "tavlo_rd_info",        "tavlo_rd_start",         "tavlo_rd_set_password",
    "tavlo_rd_new_password",
    "feso_devtools",        "feso_private_window",    "feso_set_options",
};

// The built-in plugins' commands: those granted by the plugin's default set, then the rest.
struct PluginCommands {
    std::string_view plugin;
    std::span<const std::string_view> in_default;
    std::span<const std::string_view> not_in_default;
};

constexpr std::string_view app_default[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version", "shell_version"};
constexpr std::string_view app_other[] = {
    "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility"};
constexpr std::string_view event_default[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_default[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view menu_default[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view path_default[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
constexpr std::string_view resources_default[] = {"close"};
constexpr std::string_view tray_default[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view webview_default[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
constexpr std::string_view webview_other[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
    "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_show"};
constexpr std::string_view window_default[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};
constexpr std::string_view window_other[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize",
    "request_user_attention", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
    "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"};

// In the order in which "core:default" names their default sets.
constexpr PluginCommands plugins[] = {
    {"path", path_default, {}},
    {"event", event_default, {}},
    {"window", window_default, window_other},
    {"webview", webview_default, webview_other},
    {"app", app_default, app_other},
    {"image", image_default, {}},
    {"resources", resources_default, {}},
    {"menu", menu_default, {}},
    {"tray", tray_default, {}},
};

void add_command(ManifestEntry& entry, std::string_view command) {
    const std::string allow = platform::shell::allow_permission_name(command);
    const std::string deny = platform::shell::deny_permission_name(command);
    entry.permissions.emplace(allow, CommandPermission{allow, {std::string(command)}, {}});
    entry.permissions.emplace(deny, CommandPermission{deny, {}, {std::string(command)}});
}

std::string default_set_ref(std::string_view entry_key) {
    return std::string(entry_key) + ":" + std::string(default_set_name);
}

}  // namespace

std::span<const std::string_view> own_commands() noexcept { return own_command_names; }

AccessManifest access_manifest() {
    AccessManifest manifest;

    ManifestEntry& app = manifest[std::string(app_manifest_key)];
    for (std::string_view command : own_command_names) add_command(app, command);

    PermissionGroup core_default{std::string(default_set_name), "", {}};
    for (const PluginCommands& plugin : plugins) {
        const std::string key = "core:" + std::string(plugin.plugin);
        core_default.members.push_back(default_set_ref(key));
        ManifestEntry& entry = manifest[key];
        PermissionGroup set{std::string(default_set_name), "", {}};
        for (std::string_view command : plugin.in_default) {
            add_command(entry, command);
            set.members.push_back(platform::shell::allow_permission_name(command));
        }
        for (std::string_view command : plugin.not_in_default) add_command(entry, command);
        entry.default_set = std::move(set);
    }
    manifest["core"].default_set = std::move(core_default);
    return manifest;
}

platform::shell::Capability shell_capability() {
    platform::shell::Capability capability;
    capability.windows = {"main", "tavlo-battle-*", "private-*"};
    capability.local = true;
    capability.remote_urls = {
        std::string("https://") + build_settings::app_host,
        std::string("https://") + build_settings::second_host,
        std::string("https://*.") + build_settings::platform_domain,
    };
    capability.permissions.push_back(default_set_ref("core"));
    for (std::string_view command : own_command_names)
        capability.permissions.push_back(platform::shell::allow_permission_name(command));
    return capability;
}

}  // namespace tavlo::config
