/*
 * Encodes and decodes percent escapes byte by byte, appending to the caller's string. The encoder
 * takes its rules from the given table, while the decoder works in a single pass, so "%2541"
 * becomes "%41" and is not decoded again.
 */
#include "platform/url/percent_encoding.hpp"

#include <algorithm>

namespace platform::url {
namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace

void append_percent_encoded(std::string& out, std::string_view input, const EncodeSet& set) {
    // Runs of bytes outside the set are copied in one go.
    auto run = input.begin();
    for (auto it = input.begin(); it != input.end(); ++it) {
        const auto byte = static_cast<unsigned char>(*it);
        if (!set[byte]) continue;
        out.append(run, it);
        const char encoded[3] = {'%', hex_upper[byte >> 4], hex_upper[byte & 0xF]};
        out.append(encoded, 3);
        run = it + 1;
    }
    // Copies the tail after the last encoded byte, or the whole input when nothing needed
    // encoding.
    out.append(run, input.end());
}

void append_percent_decoded(std::string& out, std::string_view input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside the input, so a trailing "%4" is copied unchanged.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
}

}  // namespace platform::url
