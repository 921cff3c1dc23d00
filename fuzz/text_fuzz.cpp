// The text helpers on any bytes: the UTF-8 decoding step against the well-formed sequences
// written out plainly (with the length of an ill-formed one's maximal part), case mapping,
// trimming and the quoted literal, and the number text of the first eight bytes as a double,
// which reads back as the same double.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "platform/text/case_map.hpp"
#include "platform/text/float_text.hpp"
#include "platform/text/quoted_literal.hpp"
#include "platform/text/utf8_decode.hpp"
#include "platform/text/white_space.hpp"

namespace {

// One decoding step as the reference sees it. The length is at least 1 even for an ill-formed
// part, so comparing it with the decoder's own step also proves that the decoder moves forward.
struct Step {
    int code_point;  // negative when ill-formed
    std::size_t length;
};

// The well-formed sequences of the Unicode Standard's table, byte by byte.
Step plain_next(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    int trail = 0;
    // These bounds hold for the first trail byte alone; later ones may be anything from 0x80 to
    // 0xBF.
    unsigned lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall to the last branch, as do stray
    // trail bytes and 0xF5 upwards.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trail = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trail = 2;
        // 0xE0 followed by less than 0xA0 would be overlong, and 0xED followed by more than 0x9F
        // would be a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trail = 3;
        // The same for four bytes: below 0x90 is overlong, and above 0x8F passes U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {-1, 1};
    }
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // trail bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    int c = b0 & (0x3F >> trail);
    std::size_t k = 1;
    for (int j = 0; j < trail; ++j, ++k) {
        if (i + k >= s.size()) return {-1, k};
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The byte that does not fit is left out of the length, since it may start a sequence
        // itself: E2 82 41 gives 2, and 41 is decoded next.
        if (b < (j == 0 ? lo : 0x80) || b > (j == 0 ? hi : 0xBF)) return {-1, k};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, k};
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void check_decoding(std::string_view text) {
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const Step plain = plain_next(text, i);
        const std::size_t at = i;
        // Moves i past what it decoded, which is the loop's only advance; `at` keeps the start for
        // the comparison and the report.
        const int c = platform::text::detail::next_code_point(text, i);
        // Any negative result counts as ill-formed; its exact value is not compared.
        fuzz::expect((c < 0) == (plain.code_point < 0) && (c < 0 || c == plain.code_point),
                     "decodes the code point of the plain table", text.substr(at, 4));
        fuzz::expect(i - at == plain.length, "steps over the sequence or its maximal ill-formed part",
                     text.substr(at, 4));
        valid = valid && c >= 0;
    }
    fuzz::expect(platform::text::is_valid_utf8(text) == valid, "is valid exactly when every step decodes", text);
}

void check_case_and_trim(std::string_view text) {
    const std::string lower = platform::text::to_lower(text);
    // Holds for ill-formed input too, so bytes that do not decode may not pass through unchanged.
    fuzz::expect(platform::text::is_valid_utf8(lower), "lower-cased text is UTF-8", lower);
    fuzz::expect(platform::text::to_lower(lower) == lower, "lower-casing twice changes nothing more", lower);
    if (is_ascii(text)) {
        std::string ascii(text);
        for (char& c : ascii) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        fuzz::expect(lower == ascii, "ASCII text lower-cases as ASCII", text, lower);
    }
    const std::string_view trimmed = platform::text::trim_white_space(text);
    // An empty result is exempt, as an empty view need not point into the text.
    fuzz::expect(trimmed.empty() || (trimmed.data() >= text.data() &&
                                     trimmed.data() + trimmed.size() <= text.data() + text.size()),
                 "trimming keeps a part of the text", text);
    fuzz::expect(platform::text::trim_white_space(trimmed) == trimmed, "trimming twice changes nothing more", trimmed);

    const std::string quoted = platform::text::quoted_literal(text);
    fuzz::expect(platform::text::is_valid_utf8(quoted), "a quoted literal is UTF-8", quoted);
    for (char c : quoted) {
        // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20.
        const auto b = static_cast<unsigned char>(c);
        fuzz::expect(b >= 0x20 && b != 0x7F, "a quoted literal holds no control byte", quoted);
    }
}

void check_number_text(std::string_view text) {
    if (text.size() < sizeof(double)) return;
    double value = 0;
    // Copied because the text may not be aligned for a double. Any bit pattern can come out, so
    // NaN and the infinities are dealt with before the round trip.
    std::memcpy(&value, text.data(), sizeof value);
    const std::string written = platform::text::float_text(value);
    if (std::isnan(value)) {
        fuzz::expect(written == "NaN", "NaN is written NaN", written);
        return;
    }
    if (std::isinf(value)) {
        fuzz::expect(written == (value < 0 ? "-inf" : "inf"), "infinities are written inf", written);
        return;
    }
    fuzz::expect(written.find_first_not_of("-.0123456789") == std::string::npos &&
                     written.find('.') != std::string::npos,
                 "a number is written in fixed notation with a point", written);
    double back = 0;
    const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), back);
    fuzz::expect(ec == std::errc() && end == written.data() + written.size(), "a number's text reads", written);
    // The sign is compared apart because -0.0 == 0.0 holds.
    fuzz::expect(back == value && std::signbit(back) == std::signbit(value), "a number's text reads as itself",
                 written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_decoding(text);
    check_case_and_trim(text);
    check_number_text(text);
    return 0;
}
