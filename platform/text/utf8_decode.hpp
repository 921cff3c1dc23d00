#pragma once
// One UTF-8 decoding step shared by the text functions. Pure, any thread.
#include <cstddef>
#include <string_view>

#include <unicode/utf8.h>

namespace platform::text::detail {

// Decodes the code point at `i` and advances `i` past it. An ill-formed sequence yields a
// negative value and advances past its maximal prefix (one or more bytes).
[[nodiscard]] inline int next_code_point(std::string_view s, std::size_t& i) noexcept {
    UChar32 c;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    auto offset = static_cast<std::int32_t>(i);
    U8_NEXT(bytes, offset, length, c);
    i = static_cast<std::size_t>(offset);
    return c;
}

}  // namespace platform::text::detail
