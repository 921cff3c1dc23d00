#include "platform/text/float_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::text {

// The shortest round-trip digits come from the scientific form ("d.ddde+XX"); they are then
// laid out in fixed notation by hand, padding with zeros, so that large values print their
// shortest digits rather than their exact binary expansion.
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));

    std::string out;
    std::string_view mantissa = sci.substr(0, sci.find('e'));
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    const int exponent = std::atoi(sci.data() + sci.find('e') + 1);
    std::string digits;
    for (const char ch : mantissa) {
        if (ch != '.') {
            digits += ch;
        }
    }
    // The point stands after digit number exponent + 1.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace platform::text
