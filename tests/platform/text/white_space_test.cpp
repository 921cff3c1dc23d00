#include "platform/text/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::text::is_valid_utf8;
using platform::text::is_white_space;
using platform::text::trim_white_space;

TEST(WhiteSpace, white_space_property_covers_unicode_spaces_only) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F',
                       U'\u3000'}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    // Zero-width space, BOM and the information separators are not White_Space.
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u001C', U'\u180E'}) {
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, trim_removes_leading_and_trailing_white_space) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" fa_IR.UTF-8 ", "fa_IR.UTF-8"},
        {"\t\n\v\f\r pes_IR \r\n", "pes_IR"},
        {"\u00A0\u3000fa\u2029", "fa"},
        {"\u0085x y\u0085", "x y"},
        {"a\u00A0b", "a\u00A0b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        {" \xFF ", "\xFF"},               // invalid bytes are not white space
        {"\xC2 ", "\xC2"},                // a cut sequence before a space stays
        {"کلورا ", "کلورا"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
    }
}

TEST(WhiteSpace, trim_answers_a_view_into_the_input) {
    const std::string s = "  mid  ";
    const auto t = trim_white_space(s);
    EXPECT_EQ(t.data(), s.data() + 2);
    EXPECT_EQ(t.size(), 3u);
}

TEST(WhiteSpace, utf8_validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"کلورا \u00A0 \U0001F600", true},
        {"\xFF", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
