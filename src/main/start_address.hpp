#pragma once
// The start address: the first argument when it is an https address on the panel address's
// host, exactly as the user wrote it; otherwise the panel address. Pure; any thread.
#include <span>
#include <string>

namespace tavlo {

// `args` are all the process's arguments, the program's own name first.
[[nodiscard]] std::string choose_start_address(std::span<const std::string> args);

}  // namespace tavlo
