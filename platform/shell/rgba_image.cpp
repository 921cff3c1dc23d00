/*
 * Checks an image's size and data before an image object exists. `make` gets the exact byte count
 * from `pixel_bytes` and refuses data of any other length, so an image's pixels match its width
 * and height.
 */
#include "platform/shell/rgba_image.hpp"

namespace platform::shell {

namespace {

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::expected<std::size_t, std::string> RgbaImage::pixel_bytes(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) {
        return std::unexpected("image size " + size_text(width, height) + ": width and height must be at least 1");
    }
    // Checked by division, so no product overflows.
    if (width > kMaxImageBytes / 4 / height) {
        return std::unexpected("image " + size_text(width, height) + " is too large: at most " +
                               std::to_string(kMaxImageBytes) + " bytes of RGBA pixels");
    }
    // At height 2160 the check above allows widths up to 8388608 / 2160 = 3883, so 3840 passes and
    // gives 33177600 bytes.
    return static_cast<std::size_t>(width * height * 4);
}

std::expected<std::shared_ptr<RgbaImage>, std::string> RgbaImage::make(std::uint64_t width, std::uint64_t height,
                                                                      std::vector<std::uint8_t> rgba) {
    auto bytes = pixel_bytes(width, height);
    if (!bytes) return std::unexpected(bytes.error());
    if (rgba.size() != *bytes) {
        return std::unexpected("image data holds " + std::to_string(rgba.size()) + " bytes; " +
                               size_text(width, height) + " RGBA needs " + std::to_string(*bytes));
    }
    // Both sides are at most 8388608 by now, so the narrowing loses nothing. The constructor is
    // private, which rules out `make_shared`.
    return std::shared_ptr<RgbaImage>(
        new RgbaImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)));
}

}  // namespace platform::shell
