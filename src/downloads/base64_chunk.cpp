// Table-driven Base64 decoding: whole quartets of alphabet bytes go through a fast path of
// four pre-shifted lookups and one store; anything else (white space, "=", a bad byte, the
// tail) goes through the bit accumulator one byte at a time.
#include "src/downloads/base64_chunk.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace tavlo {
namespace {

// Classes of the bytes that are not alphabet values.
constexpr std::uint8_t skip = 0x40;
constexpr std::uint8_t end = 0x41;
constexpr std::uint8_t invalid = 0x42;

constexpr std::array<std::uint8_t, 256> value_table = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = skip;
    t['='] = end;
    return t;
}();

// Bit 24 marks a byte outside the alphabet, whatever its position in the quartet.
constexpr std::uint32_t not_a_value = 1U << 24;
constexpr std::array<std::uint32_t, 256> shifted_table(unsigned shift) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t c = 0; c < 256; ++c)
        t[c] = value_table[c] < 64 ? static_cast<std::uint32_t>(value_table[c]) << shift : not_a_value;
    return t;
}
constexpr auto d0 = shifted_table(18);
constexpr auto d1 = shifted_table(12);
constexpr auto d2 = shifted_table(6);
constexpr auto d3 = shifted_table(0);

// The fast path stores four bytes for three.
constexpr std::size_t store_slack = 1;

}  // namespace

ChunkBytes::ChunkBytes(std::size_t capacity) : data_(std::make_unique_for_overwrite<unsigned char[]>(capacity)) {}

std::expected<ChunkBytes, std::string> decode_base64_chunk(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // At most 3 bytes per 4 values; the capacity covers the tail and the fast store.
    ChunkBytes out((n / 4) * 3 + 3 + store_slack);
    unsigned char* o = out.data_.get();

    std::uint32_t accumulator = 0;  // low 16 bits used
    unsigned pending = 0;           // bits of the accumulator not yet written
    std::size_t i = 0;
    while (i < n) {
        if (pending == 0) {
            while (i + 4 <= n) {
                const std::uint32_t x = d0[in[i]] | d1[in[i + 1]] | d2[in[i + 2]] | d3[in[i + 3]];
                if (x & not_a_value) break;
                const unsigned char triple[4] = {static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 8),
                                                 static_cast<unsigned char>(x), 0};
                std::memcpy(o, triple, 4);
                o += 3;
                i += 4;
            }
            if (i >= n) break;
        }
        const std::uint8_t v = value_table[in[i++]];
        if (v < 64) {
            accumulator = ((accumulator << 6) | v) & 0xFFFFU;
            if (pending >= 2) {
                pending -= 2;
                *o++ = static_cast<unsigned char>(accumulator >> pending);
            } else {
                pending += 6;
            }
        } else if (v == end) {
            break;
        } else if (v == invalid) {
            return std::unexpected(std::string(bad_base64));
        }
    }
    out.size_ = static_cast<std::size_t>(o - out.data_.get());
    return out;
}

}  // namespace tavlo
