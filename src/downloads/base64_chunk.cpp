// Base64 decoding in three gears: runs of 32 alphabet bytes through SSE2 where the target
// has it, whole quartets of alphabet bytes through four pre-shifted lookups and one store,
// and anything else (white space, "=", a bad byte, the tail) through the bit accumulator one
// byte at a time. Every gear starts and ends with no bits pending, so all three produce the
// bytes the accumulator alone would.
#include "src/downloads/base64_chunk.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The quartet path stores four bytes for three, the SSE2 path fourteen for twelve.
constexpr std::size_t store_slack = 2;

#if defined(__SSE2__)
// Decodes 16 alphabet bytes into 12 output bytes (14 stored). Returns false, having stored
// nothing, when any of the 16 is outside the alphabet; the slower gears then take over.
bool decode_sixteen(const unsigned char* in, unsigned char* out) noexcept {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto byte = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
    // A byte is in [lo, lo + span] when subtracting lo leaves at most span, unsigned.
    const auto within = [](__m128i offset, int span) {
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(span))), offset);
    };
    const __m128i letter_offset = _mm_sub_epi8(_mm_or_si128(x, byte(0x20)), byte('a'));  // either case
    const __m128i letter = within(letter_offset, 25);
    const __m128i digit_offset = _mm_sub_epi8(x, byte('0'));
    const __m128i digit = within(digit_offset, 9);
    const __m128i plus_or_slash = _mm_cmpeq_epi8(_mm_or_si128(x, byte(4)), byte('/'));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), plus_or_slash)) != 0xFFFF) return false;

    const __m128i lower_case = _mm_and_si128(_mm_cmpgt_epi8(x, byte('a' - 1)), byte(26));
    const __m128i letter_value = _mm_add_epi8(letter_offset, lower_case);
    const __m128i digit_value = _mm_add_epi8(digit_offset, byte(52));
    const __m128i plus_slash_value = _mm_sub_epi8(byte(62), _mm_cmpeq_epi8(x, byte('/')));
    const __m128i values =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(letter, letter_value), _mm_and_si128(digit, digit_value)),
                     _mm_and_si128(plus_or_slash, plus_slash_value));
    // Values a b c d of each quartet: a << 6 | b and c << 6 | d in 16 bits, then the 24 bits
    // a << 18 | b << 12 | c << 6 | d in each 32-bit lane.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0xFF)), 6), _mm_srli_epi16(values, 8));
    const __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    // Two lanes at a time to six big-endian bytes; scalar shifts and a byte swap beat the
    // SSE2 shuffles here.
    const auto six_bytes = [](std::uint64_t two_lanes) {
        return __builtin_bswap64(((two_lanes & 0xFFFFFFU) << 40) | ((two_lanes >> 32) << 16));
    };
    const auto low_half = [](__m128i two_lanes) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(two_lanes)); };
    const std::uint64_t first = six_bytes(low_half(lanes));
    const std::uint64_t second = six_bytes(low_half(_mm_unpackhi_epi64(lanes, lanes)));
    std::memcpy(out, &first, 8);
    std::memcpy(out + 6, &second, 8);
    return true;
}
#endif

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
#if defined(__SSE2__)
            while (i + 32 <= n && decode_sixteen(in + i, o) && decode_sixteen(in + i + 16, o + 12)) {
                o += 24;
                i += 32;
            }
#endif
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
