#pragma once
// The layout of the user messages between the web process extension and the UI process.
// Header-only and free of any library, so both sides share it.
//
// "invoke" (page -> view, with reply), one byte string:
//     [arguments][kArgsPadding zero bytes][command] 0 [frame address] 0 [flags] [u32 length]
//   The arguments come first so that the UI side reads them in place: the padding after
//   them is what the JSON reader needs, and no part of the message is copied again.
// reply "ok" / "err", one byte string: [JSON text or error text] 0
// "event" (view -> page), one byte string: [event name] 0 [payload JSON] 0
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace platform::shell::channel {

inline constexpr const char* kInvokeMessage = "invoke";
inline constexpr const char* kEventMessage = "event";
inline constexpr const char* kReplyOk = "ok";
inline constexpr const char* kReplyError = "err";

// At least the JSON reader's padding (64 bytes).
inline constexpr std::size_t kArgsPadding = 64;

enum InvokeFlags : std::uint8_t {
    kMainFrame = 1,
    kBytesPayload = 2,
};

// Bytes that follow the arguments, for a command and address of the given lengths.
[[nodiscard]] constexpr std::size_t invoke_trailer_size(std::size_t command, std::size_t address) noexcept {
    return kArgsPadding + command + 1 + address + 1 + 1 + sizeof(std::uint32_t);
}

// Writes the trailer at `out` (invoke_trailer_size bytes) for arguments of `args_length`.
inline void write_invoke_trailer(char* out, std::size_t args_length, std::string_view command,
                                 std::string_view address, std::uint8_t flags) noexcept {
    std::memset(out, 0, kArgsPadding);
    out += kArgsPadding;
    std::memcpy(out, command.data(), command.size());
    out += command.size();
    *out++ = '\0';
    std::memcpy(out, address.data(), address.size());
    out += address.size();
    *out++ = '\0';
    *out++ = static_cast<char>(flags);
    const auto length = static_cast<std::uint32_t>(args_length);
    std::memcpy(out, &length, sizeof length);
}

struct InvokeView {
    std::string_view args;     // followed by at least kArgsPadding readable bytes
    std::string_view command;
    std::string_view address;  // the calling frame's address as the engine reports it
    std::uint8_t flags = 0;
};

// Reads a message built by write_invoke_trailer; nullopt when it is malformed.
[[nodiscard]] inline std::optional<InvokeView> read_invoke(const char* data, std::size_t size) noexcept {
    if (data == nullptr || size < invoke_trailer_size(0, 0)) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, data + size - sizeof length, sizeof length);
    if (length > size - invoke_trailer_size(0, 0)) return std::nullopt;
    InvokeView view;
    view.args = std::string_view(data, length);
    view.flags = static_cast<std::uint8_t>(data[size - sizeof length - 1]);
    // Command and address: two texts, each ended by a zero byte, before the flags byte.
    const std::string_view names(data + length + kArgsPadding, size - length - kArgsPadding - sizeof length - 1);
    const auto first = names.find('\0');
    if (first == std::string_view::npos || names.empty() || names.back() != '\0') return std::nullopt;
    view.command = names.substr(0, first);
    view.address = names.substr(first + 1, names.size() - first - 2);
    if (view.address.find('\0') != std::string_view::npos) return std::nullopt;
    return view;
}

// Splits "[a] 0 [b] 0"; nullopt when it is malformed.
struct TextPair {
    std::string_view first, second;  // the second is followed by its zero byte
};
[[nodiscard]] inline std::optional<TextPair> read_text_pair(const char* data, std::size_t size) noexcept {
    const std::string_view all(data ? data : "", data ? size : 0);
    const auto cut = all.find('\0');
    if (cut == std::string_view::npos || all.empty() || all.back() != '\0') return std::nullopt;
    return TextPair{all.substr(0, cut), all.substr(cut + 1, all.size() - cut - 2)};
}

}  // namespace platform::shell::channel
