// The Base64 chunk decoder against the rules written out plainly: one byte at a time through
// a 16-bit accumulator, with no table and no fast path.
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "src/downloads/base64_chunk.hpp"

namespace {

// White space and '=' are handled by the caller before this, so nullopt means a character that
// makes the whole chunk bad.
std::optional<int> alphabet_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return std::nullopt;
}

// nullopt for "bad base64".
std::optional<std::string> plain_decode(std::string_view text) {
    std::string out;
    unsigned accumulator = 0;
    unsigned pending = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // Ends the decoding: whatever follows the first '=' is ignored, even characters outside
        // the alphabet.
        if (c == '=') break;
        const auto v = alphabet_value(c);
        if (!v) return std::nullopt;
        accumulator = ((accumulator << 6) | static_cast<unsigned>(*v)) & 0xFFFF;
        // `pending` counts the bits not yet output and runs 0, 6, 4, 2, 0 over four characters.
        // With two or more waiting, six new ones complete a byte: "TW" gives 19 * 64 + 22 = 1238,
        // and 1238 >> 4 is 77, 'M'.
        if (pending >= 2) {
            pending -= 2;
            out += static_cast<char>((accumulator >> pending) & 0xFF);
        } else {
            pending += 6;
        }
    }
    // Leftover bits are dropped without an error: "TQ" gives "M" and a lone "T" gives nothing.
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto ours = tavlo::decode_base64_chunk(text);
    const auto plain = plain_decode(text);
    fuzz::expect(ours.has_value() == plain.has_value(), "fails exactly when the plain rules fail", text);
    if (!ours) {
        fuzz::expect(ours.error() == tavlo::bad_base64, "fails with \"bad base64\"", ours.error());
        return 0;
    }
    const auto bytes = ours->bytes();
    const std::string decoded(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    fuzz::expect(decoded == *plain, "decodes the bytes of the plain rules", decoded, *plain);
    // Three bytes for each full group of four, plus three for a partial one: 5 characters allow 6.
    fuzz::expect(bytes.size() <= (size / 4) * 3 + 3, "fits the output reserved from the length");
    return 0;
}
