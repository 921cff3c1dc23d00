#include "platform/text/utf8_repair.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Repair, each_ill_formed_sequence_becomes_one_replacement_character) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\u06A9\u0644\u0648\u0631\u0627 \U0001F600", "\u06A9\u0644\u0648\u0631\u0627 \U0001F600"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xE2\x82", "\uFFFD"},                  // a cut three-byte sequence is one maximal prefix
        {"\xE2\x82x", "\uFFFDx"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong form: each byte on its own
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is no scalar value
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::text::replace_invalid_utf8(c.in), c.out) << c.in;
    }
}

}  // namespace
