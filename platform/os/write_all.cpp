/*
 * Calls write(2) in a loop, narrowing a view to the unwritten bytes until none remain; the text
 * overload forwards to the byte one.
 */
#include "platform/os/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/os/os_error.hpp"

namespace platform::os {

std::expected<void, std::string> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(last_os_error_text());
        // A zero count sets no errno, so EIO is supplied here; retrying could loop forever.
        if (written == 0) return std::unexpected(os_error_text(EIO));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view text) {
    return write_all(fd, std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace platform::os
