// The page's direct line over a real socket pair: frames arrive whole and in order whatever
// the socket takes at once, a body larger than the socket's buffer waits in the queue, and
// a peer that breaks the framing or hangs up ends the line without a signal.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/extension/frame_socket.hpp"

namespace {

using platform::os::UniqueFd;
using platform::shell::channel::Frame;
using platform::shell::channel::FrameKind;
using platform::shell::channel::FrameSocket;

struct Pair {
    Pair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        a = std::make_unique<FrameSocket>(UniqueFd(ends[0]));
        b = std::make_unique<FrameSocket>(UniqueFd(ends[1]));
    }
    std::unique_ptr<FrameSocket> a, b;
};

struct Seen {
    FrameKind kind;
    std::uint32_t serial;
    std::string body;
    bool operator==(const Seen&) const = default;
};

// Flushes `from` and reads `to` in turns until `count` frames arrived (or nothing moves).
std::vector<Seen> pump(FrameSocket& from, FrameSocket& to, std::size_t count) {
    std::vector<Seen> seen;
    for (int idle = 0; seen.size() < count && idle < 1000;) {
        const auto before = seen.size();
        const bool had_queue = from.wants_write();
        EXPECT_TRUE(from.flush());
        EXPECT_TRUE(to.receive([&](Frame&& frame) {
            seen.push_back({frame.kind, frame.serial, std::string(frame.text())});
        }));
        idle = seen.size() == before && !had_queue ? idle + 1 : 0;
    }
    return seen;
}

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + i / 7);
    return text;
}

TEST(FrameSocket, frames_of_every_size_arrive_whole_and_in_order) {
    // Around the reader's 64 KiB block and the first large block, and far past the socket's buffer.
    const std::vector<std::size_t> sizes = {0,         1,       11,          12,          13,
                                            65536 - 13, 65536 - 12, 65536,   200000,      1024 * 1024,
                                            1024 * 1024 + 1, 3 * 1024 * 1024 + 5, 7};
    Pair pair;
    std::vector<Seen> sent;
    std::uint32_t serial = 0;
    for (const auto size : sizes) {
        const std::string body = pattern(size);
        // Two parts, split unevenly, as a call's arguments and trailer are.
        const std::string_view whole(body);
        ASSERT_TRUE(pair.a->send(FrameKind::call, ++serial, {whole.substr(0, size / 3), whole.substr(size / 3)}));
        sent.push_back({FrameKind::call, serial, body});
    }
    EXPECT_TRUE(pair.a->wants_write());  // more than the socket takes at once
    const auto seen = pump(*pair.a, *pair.b, sent.size());
    ASSERT_EQ(seen.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(seen[i].serial, sent[i].serial);
        EXPECT_EQ(seen[i].body.size(), sent[i].body.size()) << "frame " << i;
        EXPECT_TRUE(seen[i].body == sent[i].body) << "frame " << i;
    }
    EXPECT_FALSE(pair.a->wants_write());
}

TEST(FrameSocket, many_small_frames_both_ways) {
    Pair pair;
    std::vector<Seen> to_b, to_a;
    for (std::uint32_t i = 1; i <= 500; ++i) {
        const std::string body = "{\"i\":" + std::to_string(i) + "}";
        ASSERT_TRUE(pair.a->send(FrameKind::call, i, {body}));
        to_b.push_back({FrameKind::call, i, body});
        const auto kind = i % 3 == 0 ? FrameKind::event : i % 2 ? FrameKind::ok : FrameKind::err;
        ASSERT_TRUE(pair.b->send(kind, i, {body, "!"}));
        to_a.push_back({kind, i, body + "!"});
    }
    EXPECT_EQ(pump(*pair.a, *pair.b, to_b.size()), to_b);
    EXPECT_EQ(pump(*pair.b, *pair.a, to_a.size()), to_a);
}

TEST(FrameSocket, a_peer_that_breaks_the_framing_or_hangs_up_ends_the_line) {
    const auto header = [](std::uint32_t size, std::uint8_t kind, char pad) {
        std::string bytes(12, '\0');
        std::memcpy(bytes.data(), &size, 4);
        bytes[8] = static_cast<char>(kind);
        bytes[11] = pad;
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t whole_frames;
    };
    const Case cases[] = {
        {"unknown kind", header(0, 9, 0), 0},
        {"kind zero", header(0, 0, 0), 0},
        {"padding not zero", header(0, 1, 1), 0},
        {"a good frame, then a bad one", header(2, 2, 0) + "ok" + header(0, 7, 0), 1},
        {"hung up inside a header", header(0, 1, 0).substr(0, 5), 0},
        {"hung up inside a body", header(10, 1, 0) + "abc", 0},
        // Memory follows what arrives, not what the header claims.
        {"hung up after claiming 4 GiB", header(0xffffffff, 1, 0) + "abc", 0},
    };
    for (const auto& test : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        UniqueFd writer(ends[0]);
        FrameSocket reader{UniqueFd(ends[1])};
        ASSERT_EQ(::send(writer.get(), test.bytes.data(), test.bytes.size(), 0),
                  static_cast<ssize_t>(test.bytes.size()));
        writer.reset();
        // As the readiness of a socket with bytes or an end to read calls it.
        std::size_t frames = 0, reads = 0;
        while (reads < 3 && reader.receive([&](Frame&&) { ++frames; })) ++reads;
        EXPECT_LT(reads, 3u) << test.what;
        EXPECT_TRUE(reader.broken()) << test.what;
        EXPECT_EQ(frames, test.whole_frames) << test.what;
        EXPECT_FALSE(reader.send(FrameKind::ok, 1, {"late"})) << test.what;
    }
    // Writing to a peer that is gone fails without SIGPIPE, now and in the queue.
    Pair pair;
    const std::string large = pattern(4 * 1024 * 1024);
    ASSERT_TRUE(pair.a->send(FrameKind::call, 1, {large}));
    ASSERT_TRUE(pair.a->wants_write());
    pair.b.reset();
    EXPECT_FALSE(pair.a->flush());
    EXPECT_TRUE(pair.a->broken());
    EXPECT_FALSE(pair.a->send(FrameKind::call, 2, {"x"}));
}

}  // namespace
