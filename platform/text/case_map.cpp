/*
 * Lowers UTF-8 text through ICU in three steps: decode to UTF-16, map, encode again. Malformed
 * input becomes U+FFFD on the way in, and if a step fails the caller gets the input back
 * unchanged.
 */
#include "platform/text/case_map.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace platform::text {

namespace {

constexpr UChar32 replacement_character = 0xFFFD;
constexpr const char* root_locale = "";

}  // namespace

// Round trip through UTF-16, ICU's native form for full case mapping (one code point may
// map to several, e.g. U+0130 to "i" + U+0307).
std::string to_lower(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const auto length = static_cast<std::int32_t>(utf8.size());
    // UTF-16 never needs more units than UTF-8 has bytes; the extra one is for the terminator.
    std::vector<UChar> wide(utf8.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t wide_length = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length,
                         utf8.data(), length, replacement_character, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }

    std::vector<UChar> lower(static_cast<std::size_t>(wide_length) + 16);
    std::int32_t lower_length = 0;
    for (;;) {
        status = U_ZERO_ERROR;
        lower_length = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()),
                                    wide.data(), wide_length, root_locale, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            break;
        }
        // On overflow ICU reports the length it needs. Twenty U+0130 get 36 units of room but need
        // 40, so the second pass fits.
        lower.resize(static_cast<std::size_t>(lower_length));
    }
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }

    // A UTF-16 unit takes at most three bytes, and a surrogate pair four, so this can't overflow;
    // the surplus is cut below.
    std::string out(static_cast<std::size_t>(lower_length) * 3, '\0');
    std::int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length, lower.data(),
                lower_length, &status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

}  // namespace platform::text
