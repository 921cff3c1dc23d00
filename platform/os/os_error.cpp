#include "platform/os/os_error.hpp"

#include <array>
#include <cerrno>
#include <cstring>

namespace platform::os {

std::string os_error_text(int errnum) {
    std::array<char, 256> buf{};
    // GNU strerror_r: answers a pointer to the text, in `buf` or a static string.
    const char* description = strerror_r(errnum, buf.data(), buf.size());
    std::string out(description);
    out += " (os error ";
    out += std::to_string(errnum);
    out += ')';
    return out;
}

std::string last_os_error_text() {
    return os_error_text(errno);
}

}  // namespace platform::os
