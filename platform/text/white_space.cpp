/*
 * Classifies code points through ICU and scans text with the shared decoder. Trimming is one
 * forward pass that returns a view into the caller's bytes, so the result lives no longer than
 * they do.
 */
#include "platform/text/white_space.hpp"

#include <unicode/uchar.h>

#include "platform/text/utf8_decode.hpp"

namespace platform::text {

bool is_white_space(char32_t c) noexcept {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
    std::size_t begin = 0;
    std::size_t end = 0;  // end of the last character that is not white space
    bool seen_other = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        const int c = detail::next_code_point(utf8, i);
        // The sign test comes first because a decoding error is negative and must not be cast to a
        // character.
        if (c >= 0 && is_white_space(static_cast<char32_t>(c))) {
            continue;
        }
        if (!seen_other) {
            begin = at;
            seen_other = true;
        }
        end = i;
    }
    return seen_other ? utf8.substr(begin, end - begin) : utf8.substr(0, 0);
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        if (detail::next_code_point(bytes, i) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::text
