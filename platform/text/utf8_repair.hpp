#pragma once
// Making bytes of an outside source (a child's output) into UTF-8 text. Pure; any thread.
#include <string>
#include <string_view>

namespace platform::text {

// The bytes with each ill-formed sequence (its maximal prefix) replaced by U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace platform::text
