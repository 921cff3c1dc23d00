// Routes "plugin:NAME|CMD" to the command's row in its plugin's table. Main thread.
#include <string>
#include <string_view>

#include "platform/shell/acl.hpp"
#include "platform/shell/plugins/plugin.hpp"

namespace platform::shell {

void route_to_plugin(std::span<const Plugin* const> plugins, Request request) {
    const std::string_view rest = std::string_view(request.name).substr(plugin_command_prefix.size());
    const auto bar = rest.find('|');
    const std::string_view name = rest.substr(0, bar);
    const std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    for (const Plugin* plugin : plugins) {
        if (plugin->name != name) continue;
        for (const PluginCommand& entry : plugin->commands) {
            if (entry.name != command) continue;
            request.name = std::string(command);
            entry.run(std::move(request));
            return;
        }
        request.reply.reject("Command " + std::string(command) + " not found");
        return;
    }
    request.reply.reject("plugin " + std::string(name) + " not found");
}

}  // namespace platform::shell
