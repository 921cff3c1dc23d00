#include "src/signin/signin_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavlo {

namespace {
constexpr std::string_view log_prefix = "[tavlo-signin] ";
}

void signin_log(std::string_view message) noexcept {
    std::string line;
    try {
        line.reserve(log_prefix.size() + message.size() + 1);
        line.append(log_prefix).append(message).push_back('\n');
    } catch (...) {
        return;  // out of memory: the log line is dropped, nothing else depends on it
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace tavlo
