// The registration order of the built-in plugins. Plugins without commands of their own yet
// are registered all the same, so their calls get the unknown-command answer.
#include "platform/shell/plugins/builtin_plugins.hpp"

namespace platform::shell {

namespace {

const Plugin kMenuPlugin{"menu", {}};

const Plugin* const kPlugins[] = {
    &kPathPlugin, &kEventPlugin, &kWindowPlugin, &kWebviewPlugin,
    &kAppPlugin,  &kResourcesPlugin, &kImagePlugin, &kMenuPlugin,
};

}  // namespace

std::span<const Plugin* const> builtin_plugins() { return kPlugins; }

}  // namespace platform::shell
