#include "src/signin/signin_log.hpp"

#include <unistd.h>

#include <string>

#include "platform/os/write_all.hpp"

namespace tavlo {

namespace {
constexpr std::string_view log_prefix = "[tavlo-signin] ";
}

void signin_log(std::string_view message) noexcept {
    // Out of memory or a failed write drops the line: nothing else depends on it.
    try {
        std::string line;
        line.reserve(log_prefix.size() + message.size() + 1);
        line.append(log_prefix).append(message).push_back('\n');
        (void)platform::os::write_all(STDERR_FILENO, line);
    } catch (...) {
    }
}

}  // namespace tavlo
