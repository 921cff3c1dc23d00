#include "platform/text/quoted_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuotedLiteral, escapes_exactly_the_listed_characters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"https://app.tavlo.ir/app/timezone?standalone=1", R"("https://app.tavlo.ir/app/timezone?standalone=1")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"it's", R"("it's")"},
        {std::string("\0\t\n\r", 4), R"("\0\t\n\r")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},           // Cc
        {"\u0085", R"("\u{85}")"},                              // Cc
        {"\u00AD\u200B\u200D\uFEFF", R"("\u{ad}\u{200b}\u{200d}\u{feff}")"},  // Cf
        {"\uE000\U000F0000", R"("\u{e000}\u{f0000}")"},         // Co
        {"\u0378\uFFFF", R"("\u{378}\u{ffff}")"},               // Cn
        {"\u2028\u2029", R"("\u{2028}\u{2029}")"},              // Zl, Zp
        {"a b\u00A0c\u3000", R"("a b\u{a0}c\u{3000}")"},        // Zs other than the space
        {"e\u0301", R"("e\u{301}")"},                            // Grapheme_Extend
        {"\u200C", R"("\u{200c}")"},                             // Cf and Grapheme_Extend
        {"کلورا é ü 😀 \uFFFD", "\"کلورا é ü 😀 \uFFFD\""},      // printable: as itself
        {"a\xFF" "b", R"("a\u{fffd}b")"},                        // ill-formed byte
        {"\xF0\x9F\x98", R"("\u{fffd}")"},                       // cut four-byte sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::text::quoted_literal(c.in), c.out) << c.in;
    }
}

}  // namespace
