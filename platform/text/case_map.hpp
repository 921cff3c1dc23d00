#pragma once
// Unicode case mapping over UTF-8 text. Pure functions, any thread.
#include <string>
#include <string_view>

namespace platform::text {

// Full Unicode lower-casing (locale-independent). Invalid UTF-8 bytes become U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view utf8);

}  // namespace platform::text
