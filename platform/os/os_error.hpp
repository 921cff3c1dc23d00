#pragma once
// The one text for operating-system failures: "<description> (os error <errno>)".
#include <string>

namespace platform::os {

[[nodiscard]] std::string os_error_text(int errnum);

// os_error_text(errno) at the moment of the call.
[[nodiscard]] std::string last_os_error_text();

}  // namespace platform::os
