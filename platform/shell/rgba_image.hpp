#pragma once
// An image resource: 8-bit RGBA pixels, rows from the top, not premultiplied. Immutable once
// made; its pixels count against its table's memory bound.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/resource_table.hpp"

namespace platform::shell {

// The largest image in pixel bytes (a 4K screen fits), and the largest encoded input.
inline constexpr std::size_t kMaxImageBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxEncodedImageBytes = std::size_t{16} << 20;

class RgbaImage : public Resource {
public:
    static constexpr std::string_view kWhat = "an image";

    // Width and height at least 1, 4·width·height bytes, at most kMaxImageBytes.
    [[nodiscard]] static std::expected<std::shared_ptr<RgbaImage>, std::string> make(std::uint64_t width,
                                                                                   std::uint64_t height,
                                                                                   std::vector<std::uint8_t> rgba);
    // The bytes an image of that size takes, or why there can be none.
    [[nodiscard]] static std::expected<std::size_t, std::string> pixel_bytes(std::uint64_t width,
                                                                             std::uint64_t height);

    [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
    [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
    [[nodiscard]] const std::vector<std::uint8_t>& rgba() const noexcept { return rgba_; }
    [[nodiscard]] std::size_t bytes() const noexcept override { return rgba_.size(); }

private:
    RgbaImage(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace platform::shell
