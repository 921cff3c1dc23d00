#pragma once
// Decoding of the Base64 chunks a page streams into a download slot. Pure, any thread.
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavlo {

inline constexpr std::string_view bad_base64 = "bad base64";

// Decoded bytes in one buffer sized once from the input length; never grows.
class ChunkBytes {
public:
    ChunkBytes() = default;
    explicit ChunkBytes(std::size_t capacity);
    [[nodiscard]] std::span<const unsigned char> bytes() const noexcept { return {data_.get(), size_}; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    friend std::expected<ChunkBytes, std::string> decode_base64_chunk(std::string_view text);
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

// The standard alphabet; tab, line feed, carriage return and space are skipped; "=" ends the
// text successfully; any other byte fails with "bad base64". Padding, length and leftover bits
// are not checked.
[[nodiscard]] std::expected<ChunkBytes, std::string> decode_base64_chunk(std::string_view text);

}  // namespace tavlo
