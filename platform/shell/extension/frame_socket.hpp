#pragma once
// A page's direct line to the UI process: a non-blocking stream socket that carries
// frames, with a queue for what the socket does not take at once. Header-only and free of
// any library but the C one, so both sides share it. Used from one thread.
//
// A frame: [u32 body size][u32 serial][u8 kind][3 zero bytes][body]
//   call (page -> view): the body is an "invoke" message (channel_format.hpp)
//   ok, err (view -> page): the body is the answer's text, for the call of that serial
//   event (view -> page): the body is an "event" message; serial 0
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/unique_fd.hpp"

namespace platform::shell::channel {

enum class FrameKind : std::uint8_t { call = 1, ok = 2, err = 3, event = 4 };

inline constexpr std::size_t kFrameHeader = 12;
inline constexpr std::size_t kMaxFrameBody = std::numeric_limits<std::uint32_t>::max();

// The name of the user message by which a page asks for its socket, and of the reply that
// carries it.
inline constexpr const char* kSocketMessage = "socket";

struct FreeBlock {
    void operator()(char* block) const noexcept { std::free(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

struct Frame {
    FrameKind kind = FrameKind::call;
    std::uint32_t serial = 0;
    Block body;
    std::size_t size = 0;

    [[nodiscard]] std::string_view text() const noexcept { return {body.get(), size}; }
};

class FrameSocket {
public:
    explicit FrameSocket(os::UniqueFd fd) : fd_(std::move(fd)), in_(new char[kReadSpace]) {}

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    // The peer hung up, broke the framing or the socket failed: nothing more goes either way.
    [[nodiscard]] bool broken() const noexcept { return broken_; }
    [[nodiscard]] bool wants_write() const noexcept { return sent_ < out_.size(); }

    // Sends one frame whose body is `parts` in order; what the socket does not take now
    // waits for flush. False when the socket is broken or the body is too large for a frame.
    bool send(FrameKind kind, std::uint32_t serial, std::initializer_list<std::string_view> parts) {
        std::size_t size = 0;
        for (const auto part : parts) size += part.size();
        if (broken_ || size > kMaxFrameBody) return false;
        char header[kFrameHeader] = {};
        put(header, static_cast<std::uint32_t>(size));
        put(header + 4, serial);
        header[8] = static_cast<char>(kind);

        std::size_t written = 0;
        iovec pieces[8];
        if (!wants_write() && parts.size() < std::size(pieces)) {
            std::size_t count = 0;
            pieces[count++] = {header, kFrameHeader};
            for (const auto part : parts) {
                if (!part.empty()) pieces[count++] = {const_cast<char*>(part.data()), part.size()};
            }
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = count;
            const auto n = write_some(message);
            if (n < 0) return false;
            written = static_cast<std::size_t>(n);
            if (written == kFrameHeader + size) return true;
        }
        // Queue what is left, in order.
        queue(std::string_view(header, kFrameHeader), written);
        for (const auto part : parts) queue(part, written);
        return true;
    }

    // Writes what waits, as far as the socket takes it. False when the socket is broken.
    bool flush() {
        while (wants_write() && !broken_) {
            iovec piece{out_.data() + sent_, out_.size() - sent_};
            msghdr message{};
            message.msg_iov = &piece;
            message.msg_iovlen = 1;
            const auto n = write_some(message);
            if (n < 0) return false;
            if (n == 0) return true;
            sent_ += static_cast<std::size_t>(n);
        }
        if (!wants_write()) {
            out_.clear();
            sent_ = 0;
            // A queue that once held a large body gives its memory back.
            if (out_.capacity() > kKeptQueue) std::string().swap(out_);
        }
        return !broken_;
    }

    // Reads what the socket has and hands each whole frame to `on_frame(Frame&&)`, in order.
    // False once the socket is broken (the peer hung up or sent what is not a frame).
    template <class OnFrame>
    bool receive(OnFrame&& on_frame) {
        while (!broken_) {
            if (large_.body) {
                if (large_got_ == large_room_ && !grow_large()) return fail();
                const auto n = read_some(large_.body.get() + large_got_, large_room_ - large_got_);
                if (n <= 0) return n == 0 && !broken_;
                large_got_ += static_cast<std::size_t>(n);
                if (large_got_ == large_.size) on_frame(std::exchange(large_, Frame{}));
                continue;
            }
            if (start_ == filled_) start_ = filled_ = 0;
            if (filled_ == kReadSpace) {
                std::memmove(in_.get(), in_.get() + start_, filled_ - start_);
                filled_ -= start_;
                start_ = 0;
            }
            const std::size_t room = kReadSpace - filled_;
            const auto n = read_some(in_.get() + filled_, room);
            if (n <= 0) return n == 0 && !broken_;
            filled_ += static_cast<std::size_t>(n);
            if (!take_frames(on_frame)) return false;
            // A short read took all there was; the next readiness brings more.
            if (static_cast<std::size_t>(n) < room && !large_.body) return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kReadSpace = 64 * 1024;
    static constexpr std::size_t kKeptQueue = 16 * 1024 * 1024;
    // A large body's first block; it doubles as the bytes arrive, so memory follows what was
    // sent, never only what a header claims.
    static constexpr std::size_t kFirstLargeBlock = 1024 * 1024;

    static void put(char* out, std::uint32_t value) noexcept { std::memcpy(out, &value, sizeof value); }
    static std::uint32_t get(const char* in) noexcept {
        std::uint32_t value = 0;
        std::memcpy(&value, in, sizeof value);
        return value;
    }

    bool grow_large() noexcept {
        const std::size_t room = std::min(large_.size, large_room_ * 2);
        auto* grown = static_cast<char*>(std::realloc(large_.body.get(), room));
        if (!grown) return false;
        static_cast<void>(large_.body.release());
        large_.body.reset(grown);
        large_room_ = room;
        return true;
    }

    bool fail() noexcept {
        broken_ = true;
        return false;
    }

    // Bytes written, 0 when the socket takes nothing now, -1 when it is broken. Never raises
    // SIGPIPE at a peer that hung up.
    ssize_t write_some(msghdr& message) {
        for (;;) {
            const auto n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            fail();
            return -1;
        }
    }

    // Bytes read; 0 when nothing is there now; -1 at the end or a failure (broken).
    ssize_t read_some(char* into, std::size_t room) {
        for (;;) {
            const auto n = ::recv(fd_.get(), into, room, MSG_DONTWAIT);
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            fail();
            return -1;
        }
    }

    // Appends `part` to the queue, but its first `skip` bytes (taken from `skip`).
    void queue(std::string_view part, std::size_t& skip) {
        const std::size_t dropped = std::min(skip, part.size());
        skip -= dropped;
        out_.append(part.substr(dropped));
    }

    // The whole frames read so far; a frame larger than what was read gets a body of its own,
    // which the next reads fill in place.
    template <class OnFrame>
    bool take_frames(OnFrame& on_frame) {
        while (!broken_ && filled_ - start_ >= kFrameHeader) {
            const char* header = in_.get() + start_;
            Frame frame;
            frame.size = get(header);
            frame.serial = get(header + 4);
            const auto kind = static_cast<std::uint8_t>(header[8]);
            if (kind < 1 || kind > 4 || header[9] != 0 || header[10] != 0 || header[11] != 0) return fail();
            frame.kind = static_cast<FrameKind>(kind);
            const std::size_t have = std::min(frame.size, filled_ - start_ - kFrameHeader);
            const std::size_t room = have == frame.size ? frame.size : std::min(frame.size, kFirstLargeBlock);
            frame.body.reset(static_cast<char*>(std::malloc(room == 0 ? 1 : room)));
            if (!frame.body) return fail();
            std::memcpy(frame.body.get(), header + kFrameHeader, have);
            if (have < frame.size) {
                large_ = std::move(frame);
                large_got_ = have;
                large_room_ = room;
                start_ = filled_ = 0;
                return true;
            }
            start_ += kFrameHeader + frame.size;
            on_frame(std::move(frame));
        }
        return !broken_;
    }

    os::UniqueFd fd_;
    bool broken_ = false;
    std::string out_;
    std::size_t sent_ = 0;
    std::unique_ptr<char[]> in_;
    std::size_t start_ = 0, filled_ = 0;
    Frame large_;
    std::size_t large_got_ = 0, large_room_ = 0;
};

}  // namespace platform::shell::channel
