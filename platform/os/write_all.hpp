#pragma once
// Writing a whole buffer to a file descriptor. Any thread.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace platform::os {

// Writes every byte: a write cut short by a signal or a partial write goes on with the rest.
// Fails with the OS error text; a write that takes no byte fails as an I/O error.
[[nodiscard]] std::expected<void, std::string> write_all(int fd, std::span<const std::byte> bytes);
[[nodiscard]] std::expected<void, std::string> write_all(int fd, std::string_view text);

}  // namespace platform::os
