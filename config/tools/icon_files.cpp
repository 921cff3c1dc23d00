// Build-time generator of the packaging icons from the icon drawn in code:
//   icon_files OUTPUT_DIR
// writes 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.png (512 px) and icon.ico
// (one 256 px PNG image). The PNGs use stored deflate blocks: no compression library.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/window_icon.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reflected CRC-32 as PNG chunks use it, one table lookup per byte. The inversions on entry and
// exit cancel out between calls, so a result passed back as `crc` continues the sum over more
// data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, the order of PNG and of the zlib checksum: 256 goes out as 0, 0, 1,
// 0.
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `type` must be four characters. The length counts the data alone while the CRC covers type and
// data, hence `start` is taken after the length is written.
void chunk(Bytes& png, std::string_view type, const Bytes& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(&png[start], png.size() - start));
}

// A zlib stream of stored blocks.
Bytes zlib_stored(const Bytes& raw) {
    // Deflate with a 32 KiB window; the second byte makes the pair a multiple of 31, as zlib
    // requires (0x7801 = 31 * 991).
    Bytes out{0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    // Adler-32 of the uncompressed bytes. The comma order matters: `b` adds the `a` just updated.
    for (std::uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    std::size_t pos = 0;
    // Runs at least once, so empty input still yields the final block a deflate stream needs.
    do {
        // A stored block has a 16-bit length. The 256 px icon has 256 * 1025 = 262400 raw bytes:
        // four full blocks and one of 260.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        out.push_back(pos + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n & 0xff));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length is repeated as its complement; both are little-endian, unlike the checksum at
        // the end.
        out.push_back(static_cast<std::uint8_t>(~n & 0xff));
        out.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xff));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    put32(out, (b << 16) | a);
    return out;
}

Bytes png_of(std::uint32_t size) {
    const Bytes rgba = tavlo::config::icon_rgba(size);
    Bytes raw;
    raw.reserve(rgba.size() + size);
    for (std::uint32_t row = 0; row < size; ++row) {
        raw.push_back(0);  // filter: none
        const auto begin = rgba.begin() + static_cast<std::ptrdiff_t>(row) * size * 4;
        raw.insert(raw.end(), begin, begin + size * 4);
    }
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, size);
    put32(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    return png;
}

// An icon file with one PNG image; 0 in the size fields means 256.
Bytes ico_of(const Bytes& png) {
    // Writes the low 16 bits only, so a 32-bit field takes two calls, low half first.
    auto le16 = [](Bytes& out, std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    Bytes ico;
    le16(ico, 0), le16(ico, 1), le16(ico, 1);
    ico.insert(ico.end(), {0, 0, 0, 0});
    le16(ico, 1), le16(ico, 32);
    le16(ico, static_cast<std::uint32_t>(png.size())), le16(ico, static_cast<std::uint32_t>(png.size() >> 16));
    // The image starts at byte 22, after the 6-byte header and one 16-byte directory entry.
    le16(ico, 22), le16(ico, 0);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: icon_files OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // An error is not reported here; a directory that could not be made shows as a failed write
    // below.
    std::filesystem::create_directories(dir, ec);
    const Bytes large = png_of(256);
    const bool ok = write(dir / "32x32.png", png_of(32)) && write(dir / "128x128.png", png_of(128)) &&
                    write(dir / "128x128@2x.png", large) && write(dir / "icon.png", png_of(512)) &&
                    write(dir / "icon.ico", ico_of(large));
    if (!ok) std::cerr << "icon_files: cannot write into " << dir << '\n';
    return ok ? 0 : 1;
}
