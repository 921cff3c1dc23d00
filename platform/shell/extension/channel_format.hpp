#pragma once
// The layout of the messages between the web process extension and the UI process, whether
// they go as the engine's user messages or as frame bodies on the page's socket
// (frame_socket.hpp). Header-only and free of any library, so both sides share it.
//
// Every text is framed by its length, so a nul inside a page's text cuts nothing off.
//
// "invoke" (page -> view, with reply), one byte string:
//     [arguments][kArgsPadding zero bytes][command][frame address][flags]
//     [u32 command length][u32 address length][u32 arguments length]
//   The arguments come first so that the UI side reads them in place: the padding after
//   them is what the JSON reader needs, and no part of the message is copied again.
// reply "ok" / "err", one byte string: [JSON text or error text] 0 (the text is all but the
//   last byte)
// "event" (view -> page), one byte string: [event name][payload JSON][u32 event name length]
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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

inline constexpr std::size_t kInvokeFooter = 1 + 3 * sizeof(std::uint32_t);

// Bytes that follow the arguments, for a command and address of the given lengths.
[[nodiscard]] constexpr std::size_t invoke_trailer_size(std::size_t command, std::size_t address) noexcept {
    return kArgsPadding + command + address + kInvokeFooter;
}

namespace detail {

inline char* put_length(char* out, std::size_t length) noexcept {
    const auto value = static_cast<std::uint32_t>(length);
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

[[nodiscard]] inline std::size_t length_at(const char* in) noexcept {
    std::uint32_t value = 0;
    std::memcpy(&value, in, sizeof value);
    return value;
}

}  // namespace detail

// Writes the trailer at `out` (invoke_trailer_size bytes) for arguments of `args_length`.
inline void write_invoke_trailer(char* out, std::size_t args_length, std::string_view command,
                                 std::string_view address, std::uint8_t flags) noexcept {
    std::memset(out, 0, kArgsPadding);
    out += kArgsPadding;
    std::memcpy(out, command.data(), command.size());
    out += command.size();
    std::memcpy(out, address.data(), address.size());
    out += address.size();
    *out++ = static_cast<char>(flags);
    out = detail::put_length(out, command.size());
    out = detail::put_length(out, address.size());
    detail::put_length(out, args_length);
}

// The whole message for its parts, in a string of its own (the extension writes the trailer
// straight after the arguments in its own block instead).
[[nodiscard]] inline std::string invoke_message(std::string_view args, std::string_view command,
                                                std::string_view address, std::uint8_t flags) {
    std::string message(args);
    message.resize(args.size() + invoke_trailer_size(command.size(), address.size()));
    write_invoke_trailer(message.data() + args.size(), args.size(), command, address, flags);
    return message;
}

struct InvokeView {
    std::string_view args;     // followed by at least kArgsPadding readable bytes
    std::string_view command;  // as the page gave it, nuls included
    std::string_view address;  // the calling frame's address as the engine reports it
    std::uint8_t flags = 0;
};

// Reads a message built by write_invoke_trailer; nullopt when it is malformed.
[[nodiscard]] inline std::optional<InvokeView> read_invoke(const char* data, std::size_t size) noexcept {
    if (data == nullptr || size < invoke_trailer_size(0, 0)) return std::nullopt;
    const char* footer = data + size - kInvokeFooter;
    const std::size_t command = detail::length_at(footer + 1);
    const std::size_t address = detail::length_at(footer + 1 + sizeof(std::uint32_t));
    const std::size_t args = detail::length_at(footer + 1 + 2 * sizeof(std::uint32_t));
    // Each length is below 2^32, so the sum cannot wrap.
    if (args + invoke_trailer_size(command, address) != size) return std::nullopt;
    InvokeView view;
    view.args = std::string_view(data, args);
    view.command = std::string_view(data + args + kArgsPadding, command);
    view.address = std::string_view(view.command.data() + command, address);
    view.flags = static_cast<std::uint8_t>(footer[0]);
    return view;
}

// An "event" message for `event` with its payload.
[[nodiscard]] inline std::string event_message(std::string_view event, std::string_view payload_json) {
    std::string message;
    message.reserve(event.size() + payload_json.size() + sizeof(std::uint32_t));
    message.append(event).append(payload_json);
    message.resize(message.size() + sizeof(std::uint32_t));
    detail::put_length(message.data() + event.size() + payload_json.size(), event.size());
    return message;
}

struct EventView {
    std::string_view event, payload;
};

// Reads an "event" message; nullopt when it is malformed.
[[nodiscard]] inline std::optional<EventView> read_event(const char* data, std::size_t size) noexcept {
    if (data == nullptr || size < sizeof(std::uint32_t)) return std::nullopt;
    const std::size_t texts = size - sizeof(std::uint32_t);
    const std::size_t event = detail::length_at(data + texts);
    if (event > texts) return std::nullopt;
    return EventView{std::string_view(data, event), std::string_view(data + event, texts - event)};
}

}  // namespace platform::shell::channel
