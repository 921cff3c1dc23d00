#pragma once
// The program's start-up, in order: configuration record, sign-in switches, web engine
// defaults, start address, title, window shell and its main loop. Main thread.
#include "platform/shell/app_builder.hpp"

namespace tavlo {

// Never returns: the process ends in a switch, when the main loop ends, or on a failure to
// build the window shell ("error while running tavlo desktop shell: " + its text, status 1).
[[noreturn]] void shell_main(int argc, char** argv, platform::shell::BuildOptions options);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER, then WEBKIT_DISABLE_COMPOSITING_MODE, to "1" where
// unset; a value already set (empty or 0 included) stays.
void set_web_engine_defaults();

}  // namespace tavlo
