#pragma once
// The plugin tables, one per plugin file.
#include "platform/shell/plugins/plugin.hpp"

namespace platform::shell {

extern const Plugin kAppPlugin;
extern const Plugin kEventPlugin;
extern const Plugin kWindowPlugin;
extern const Plugin kPathPlugin;
extern const Plugin kWebviewPlugin;
extern const Plugin kResourcesPlugin;
extern const Plugin kImagePlugin;
extern const Plugin kMenuPlugin;

}  // namespace platform::shell
