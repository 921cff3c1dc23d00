#pragma once
// A built-in plugin: its name and its command table. Commands run on the main thread with
// the request (its name is the part after "|") and answer it through its reply.
#include <span>
#include <string_view>

#include "platform/shell/request.hpp"

namespace platform::shell {

struct PluginCommand {
    std::string_view name;
    void (*run)(Request request);
};

struct Plugin {
    std::string_view name;
    std::span<const PluginCommand> commands;
};

// The built-in plugins, in registration order: path, event, window, webview, app,
// resources, image, menu.
[[nodiscard]] std::span<const Plugin* const> builtin_plugins();

// Runs the command of a "plugin:NAME|CMD" request (its name becomes CMD), or answers the
// missing plugin or command. Main thread.
void route_to_plugin(std::span<const Plugin* const> plugins, Request request);

// The shell's own version, answered by the app plugin.
inline constexpr std::string_view kShellVersion = "1.0.0";

}  // namespace platform::shell
