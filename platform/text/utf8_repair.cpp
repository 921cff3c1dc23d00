/*
 * Copies well-formed sequences byte for byte and writes three replacement bytes for each
 * ill-formed one, so the result can outgrow the reserved size.
 */
#include "platform/text/utf8_repair.hpp"

#include "platform/text/utf8_decode.hpp"

namespace platform::text {

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        if (detail::next_code_point(bytes, i) < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes.substr(start, i - start));
    }
    return out;
}

}  // namespace platform::text
