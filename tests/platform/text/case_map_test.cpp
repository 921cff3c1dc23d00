#include "platform/text/case_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CaseMap, full_unicode_lower_case_in_the_root_locale) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"EN-us", "en-us"},
        {"fa_IR.UTF-8", "fa_ir.utf-8"},
        {"ÄÖÜ", "äöü"},
        {"ΣΑΣ", "σας"},                // final sigma by context
        {"\u0130", "i\u0307"},          // full mapping: one code point to two
        {"I", "i"},                     // no Turkish dotless rule in the root locale
        {"\u0424\u0410", "\u0444\u0430"},
        {"کلورا", "کلورا"},
        {"A\xFF" "B", "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::text::to_lower(c.in), c.out) << c.in;
    }
}

}  // namespace
