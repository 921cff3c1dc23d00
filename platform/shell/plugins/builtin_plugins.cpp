// The registration order of the built-in plugins.
#include "platform/shell/plugins/builtin_plugins.hpp"

namespace platform::shell {

namespace {

const Plugin* const kPlugins[] = {
    &kPathPlugin, &kEventPlugin, &kWindowPlugin, &kWebviewPlugin,
    &kAppPlugin,  &kResourcesPlugin, &kImagePlugin, &kMenuPlugin,
};

}  // namespace

std::span<const Plugin* const> builtin_plugins() { return kPlugins; }

}  // namespace platform::shell
