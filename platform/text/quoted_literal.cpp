/*
 * Walks the text one code point at a time and appends each to a quoted string in the first form
 * that fits: the replacement escape for undecodable bytes, a short escape from the table, a hex
 * escape chosen by Unicode property, or the original bytes. The loop ends because the decoder
 * moves the index forward even on bad input.
 */
#include "platform/text/quoted_literal.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>

#include "platform/text/utf8_decode.hpp"

namespace platform::text {

namespace {

constexpr UChar32 replacement_character = 0xFFFD;

// Characters written with a one-letter escape.
struct ShortEscape {
    char32_t c;
    std::string_view text;
};
constexpr std::array short_escapes{
    ShortEscape{U'\\', "\\\\"}, ShortEscape{U'"', "\\\""}, ShortEscape{U'\0', "\\0"},
    ShortEscape{U'\t', "\\t"},  ShortEscape{U'\n', "\\n"},  ShortEscape{U'\r', "\\r"},
};

[[nodiscard]] bool needs_unicode_escape(UChar32 c) noexcept {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return c != U' ';
        default:
            // Catches combining marks such as U+0301, which would otherwise attach to the
            // character or quote before them.
            return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

void append_unicode_escape(std::string& out, UChar32 c) {
    // Eight chars are enough, as the largest code point, 10ffff, takes six digits.
    std::array<char, 8> hex{};
    const auto [end, ec] = std::to_chars(hex.data(), hex.data() + hex.size(),
                                         static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(hex.data(), end);
    out += '}';
}

}  // namespace

std::string quoted_literal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        const UChar32 decoded = detail::next_code_point(utf8, i);
        if (decoded < 0) {
            append_unicode_escape(out, replacement_character);
            continue;
        }
        const UChar32 c = decoded;
        bool escaped = false;
        for (const auto& e : short_escapes) {
            if (static_cast<char32_t>(c) == e.c) {
                out += e.text;
                escaped = true;
                break;
            }
        }
        if (escaped) {
            continue;
        }
        if (needs_unicode_escape(c)) {
            append_unicode_escape(out, c);
        } else {
            out.append(utf8.substr(at, i - at));
        }
    }
    out += '"';
    return out;
}

}  // namespace platform::text
