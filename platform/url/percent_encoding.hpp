#pragma once
// The URL Standard's percent-encode sets and the encoder/decoder over UTF-8 bytes.
// Stateless; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::url {

// Each set is a 256-entry table: true means the byte is written as "%XX". Bytes of
// non-ASCII code points (0x80 and up) are in every set, so encoding byte by byte
// equals encoding the code points' UTF-8 form.
using EncodeSet = std::array<bool, 256>;

// The C0 control set plus the listed ASCII characters.
consteval EncodeSet make_encode_set(std::string_view extra) {
    EncodeSet set{};
    for (int b = 0; b < 256; ++b) set[static_cast<std::size_t>(b)] = b < 0x20 || b > 0x7E;
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}

// Known at compile time so that the parser's scans can be checked against them.
inline constexpr EncodeSet c0_control_set = make_encode_set("");
inline constexpr EncodeSet fragment_set = make_encode_set(" \"<>`");
inline constexpr EncodeSet query_set = make_encode_set(" \"#<>");
inline constexpr EncodeSet special_query_set = make_encode_set(" \"#<>'");
inline constexpr EncodeSet path_set = make_encode_set(" \"#<>?^`{}");
inline constexpr EncodeSet userinfo_set = make_encode_set(" \"#<>?^`{}/:;=@[\\]|");

// Appends `input` to `out`, every byte of `set` as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view input, const EncodeSet& set);

// Appends `input` to `out` with each "%XX" (hex digits of either case) decoded to its byte;
// a "%" not followed by two hex digits stays as it is.
void append_percent_decoded(std::string& out, std::string_view input);

[[nodiscard]] constexpr bool is_ascii_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

[[nodiscard]] constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace platform::url
