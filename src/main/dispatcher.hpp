#pragma once
// The program's one command handler. Main thread (the shell delivers every call there).
#include "platform/shell/request.hpp"

namespace tavlo {

// True when the name is in the command table: the command has run (synchronous) or its task
// has started, and it answers the call itself. False otherwise: the request is released
// unanswered and the shell answers the not-found refusal. Never fails.
[[nodiscard]] bool dispatch_command(platform::shell::Request request);

// The handler registered with the shell; holds no state.
[[nodiscard]] bool dispatch_command_shim(platform::shell::Request request);

}  // namespace tavlo
