#pragma once
// Unicode White_Space trimming over UTF-8 text. Pure functions, any thread.
#include <string_view>

namespace platform::text {

// True for the code points with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// The text without leading and trailing White_Space characters. Bytes that are not valid
// UTF-8 are never white space.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8) noexcept;

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace platform::text
