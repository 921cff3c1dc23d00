#pragma once
// The double-quoted literal used for script prefixes and for strings in refusal texts.
#include <string>
#include <string_view>

namespace platform::text {

// Text between two double quotes: backslash and double quote get a backslash; NUL, tab,
// line feed and carriage return become \0 \t \n \r; Cc, Cf, Co, Cn, Zl, Zp, Zs other than
// U+0020, and Grapheme_Extend characters become \u{hex}; everything else stands as UTF-8.
// Invalid UTF-8 bytes are written as \u{fffd}.
[[nodiscard]] std::string quoted_literal(std::string_view utf8);

}  // namespace platform::text
