#include "platform/url/percent_encoding.hpp"

#include <algorithm>

namespace platform::url {
namespace {

// Builds a set from the C0 control set plus the listed ASCII characters.
consteval EncodeSet make_set(std::string_view extra) {
    EncodeSet set{};
    for (int b = 0; b < 256; ++b) set[static_cast<std::size_t>(b)] = b < 0x20 || b > 0x7E;
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace

const EncodeSet c0_control_set = make_set("");
const EncodeSet fragment_set = make_set(" \"<>`");
const EncodeSet query_set = make_set(" \"#<>");
const EncodeSet special_query_set = make_set(" \"#<>'");
const EncodeSet path_set = make_set(" \"#<>?^`{}");
const EncodeSet userinfo_set = make_set(" \"#<>?^`{}/:;=@[\\]|");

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
    out.append(run, input.end());
}

void append_percent_decoded(std::string& out, std::string_view input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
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
