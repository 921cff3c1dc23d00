#include "platform/text/float_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

namespace {

using platform::text::float_text;

TEST(FloatText, shortest_round_trip_in_fixed_notation_with_a_point) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {2.5, "2.5"},
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
        {1e21, "1000000000000000000000.0"},
        {18446744073709551616.0, "18446744073709552000.0"},  // shortest digits, zero padded
        {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text);
    }
}

TEST(FloatText, text_reads_back_to_the_same_double) {
    for (double v : {0.3, 1.0 / 3.0, 2.0 / 3.0 * 1e10, 1.7976931348623157e308, 2.2250738585072014e-308}) {
        const std::string t = float_text(v);
        double back = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), back);
        EXPECT_EQ(ec, std::errc{});
        EXPECT_EQ(end, t.data() + t.size());
        EXPECT_EQ(back, v) << t;
        EXPECT_EQ(t.find('e'), std::string::npos) << t;
    }
}

}  // namespace
