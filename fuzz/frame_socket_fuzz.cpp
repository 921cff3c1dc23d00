// The page socket's frames over a real socket pair, on any bytes. Read as a peer's stream,
// whole or a few bytes at a time: the frames handed over, written out again, are exactly the
// input's run of whole frames, the reader stops at once at a header that is not a frame's and
// ends broken when the peer hangs up, and its memory follows what arrived, not what a header
// claims. Read as records to send, queued or not: the other end receives exactly those frames.
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/shell/extension/frame_socket.hpp"

namespace channel = platform::shell::channel;

namespace {

using platform::os::UniqueFd;

std::pair<UniqueFd, UniqueFd> socket_pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) fuzz::broken("a socket pair");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// A frame's header as the wire carries it, written out here apart from the socket's own writer.
void append_header(std::string& out, channel::FrameKind kind, std::uint32_t serial, std::size_t body_size) {
    fuzz::expect(body_size <= channel::kMaxFrameBody, "a body fits its size field");
    char header[channel::kFrameHeader] = {};
    const auto size = static_cast<std::uint32_t>(body_size);
    std::memcpy(header, &size, sizeof size);
    std::memcpy(header + 4, &serial, sizeof serial);
    header[8] = static_cast<char>(kind);
    out.append(header, sizeof header);
}

void append_frame(std::string& out, const channel::Frame& frame) {
    append_header(out, frame.kind, frame.serial, frame.size);
    out.append(frame.text());
}

struct Framing {
    std::size_t whole = 0;               // bytes of whole frames at the start
    std::optional<std::size_t> bad_end;  // the end of the first header that is not a frame's
};

Framing plain_framing(std::string_view bytes) {
    std::size_t at = 0;
    while (bytes.size() - at >= channel::kFrameHeader) {
        const char* header = bytes.data() + at;
        std::uint32_t size = 0;
        std::memcpy(&size, header, sizeof size);
        const auto kind = static_cast<std::uint8_t>(header[8]);
        if (kind < 1 || kind > 4 || header[9] != 0 || header[10] != 0 || header[11] != 0)
            return {at, at + channel::kFrameHeader};
        if (bytes.size() - at - channel::kFrameHeader < size) break;
        at += channel::kFrameHeader + size;
    }
    return {at, std::nullopt};
}

// Before its bytes arrive the reader may set aside a large body's first block (1 MiB); past
// that, what it holds grows with what it read. The slack covers the allocator's red zones.
constexpr std::size_t kFirstBlock = 1024 * 1024;
constexpr std::size_t kSlack = 64 * 1024;

// Writes `bytes` up to `step` at a time, reading after each write as readiness would, then
// hangs up and reads until the reader gives up.
void check_read(std::string_view bytes, std::size_t step) {
    const Framing plain = plain_framing(bytes);
    auto [writer, reader_end] = socket_pair();
    channel::FrameSocket reader(std::move(reader_end));
    std::string seen;
    seen.reserve(bytes.size());
    const auto take = [&](channel::Frame&& frame) { append_frame(seen, frame); };
    const std::size_t baseline = __sanitizer_get_current_allocated_bytes();

    std::size_t written = 0;
    bool reading = true;
    while (reading && written < bytes.size()) {
        const auto n = ::send(writer.get(), bytes.data() + written, std::min(step, bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fuzz::broken("the writing end takes bytes");
        if (n > 0) written += static_cast<std::size_t>(n);
        reading = reader.receive(take);
        fuzz::expect(reading != (plain.bad_end && written >= *plain.bad_end),
                     "the reader stops at a header that is not a frame's, and only there", bytes.substr(0, written));
        const std::size_t held = __sanitizer_get_current_allocated_bytes() - baseline;
        fuzz::expect(held <= kFirstBlock + 4 * written + kSlack, "the reader's memory follows what arrived",
                     bytes.substr(0, written));
    }
    writer.reset();
    for (int calls = 0; reading; ++calls) {
        fuzz::expect(calls < 3, "a reader whose peer hung up gives up", bytes);
        reading = reader.receive(take);
    }
    fuzz::expect(reader.broken(), "a reader whose peer hung up is broken", bytes);
    fuzz::expect(seen == bytes.substr(0, plain.whole), "the frames read are the input's whole frames", bytes, seen);
}

// A frame to send: [control][serial, 4 bytes][part count], then each part a tag: below 0x80
// that many bytes that follow, from 0x80 (tag - 0x7f) * 31 copies of the next byte, so that a
// few parts or queued frames outgrow the reader's block and the socket's buffer. The
// control's low bits choose the kind; its top bit leaves the frame in the queue, so that the
// next one is sent behind it; the first control's 0x40 bit shrinks the sending socket's buffer
// to a few frames, so that small inputs fill it.
struct Record {
    channel::FrameKind kind = channel::FrameKind::call;
    std::uint32_t serial = 0;
    bool held = false;
    std::vector<std::string> parts;

    [[nodiscard]] std::size_t body_size() const {
        std::size_t size = 0;
        for (const auto& part : parts) size += part.size();
        return size;
    }
};

constexpr std::size_t kRecordHead = 6;
// One more than the vectored write takes beside the header.
constexpr std::size_t kMaxParts = 8;
constexpr std::size_t kRunUnit = 31;
// Past what the socket takes at once (about 200 KiB), well short of the reader's first
// large block: bodies that make it grow that block cost milliseconds an input, and the unit
// tests send those.
constexpr std::size_t kMaxSent = 256 * 1024;

std::string read_part(std::string_view& bytes) {
    if (bytes.empty()) return {};
    const auto tag = static_cast<std::uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    if (tag < 0x80) {
        const std::string_view part = bytes.substr(0, tag);
        bytes.remove_prefix(part.size());
        return std::string(part);
    }
    const char fill = bytes.empty() ? '\0' : bytes.front();
    bytes.remove_prefix(bytes.empty() ? 0 : 1);
    return std::string((tag - 0x7f) * kRunUnit, fill);
}

struct Script {
    bool small_buffer = false;
    std::vector<Record> records;
};

Script read_script(std::string_view bytes) {
    Script script;
    script.small_buffer = !bytes.empty() && (static_cast<std::uint8_t>(bytes[0]) & 0x40) != 0;
    auto& records = script.records;
    std::size_t sent = 0;
    while (bytes.size() >= kRecordHead) {
        Record record;
        const auto control = static_cast<std::uint8_t>(bytes[0]);
        record.kind = static_cast<channel::FrameKind>(1 + control % 4);
        record.held = (control & 0x80) != 0;
        std::memcpy(&record.serial, bytes.data() + 1, sizeof record.serial);
        const std::size_t parts = static_cast<std::uint8_t>(bytes[5]) % (kMaxParts + 1);
        bytes.remove_prefix(kRecordHead);
        for (std::size_t i = 0; i < parts; ++i) record.parts.push_back(read_part(bytes));
        sent += record.body_size();
        if (sent > kMaxSent) break;
        records.push_back(std::move(record));
    }
    return script;
}

// send() takes its parts as a braced list; one entry per count of parts.
template <std::size_t N>
bool send_record(channel::FrameSocket& socket, const Record& record) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return socket.send(record.kind, record.serial, {std::string_view(record.parts[I])...});
    }(std::make_index_sequence<N>());
}

using SendRecord = bool (*)(channel::FrameSocket&, const Record&);
template <std::size_t... N>
constexpr std::array<SendRecord, sizeof...(N)> record_senders(std::index_sequence<N...>) {
    return {&send_record<N>...};
}
constexpr auto senders = record_senders(std::make_index_sequence<kMaxParts + 1>());

void check_written(std::string_view bytes) {
    const auto [small_buffer, records] = read_script(bytes);
    if (records.empty()) return;
    auto [sender_end, receiver_end] = socket_pair();
    const int buffer = 4096;
    if (small_buffer && ::setsockopt(sender_end.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0)
        fuzz::broken("a small send buffer");
    auto sender = std::make_unique<channel::FrameSocket>(std::move(sender_end));
    channel::FrameSocket receiver(std::move(receiver_end));
    // Reserved: growing them took most of a run's time.
    std::size_t total = 0;
    for (const auto& record : records) total += channel::kFrameHeader + record.body_size();
    std::string sent, seen;
    sent.reserve(total);
    seen.reserve(total);
    const auto take = [&](channel::Frame&& frame) { append_frame(seen, frame); };
    const auto drain = [&] { fuzz::expect(receiver.receive(take), "the reader takes what the writer sends"); };
    const auto flush_all = [&] {
        for (;;) {
            fuzz::expect(sender->flush(), "the queue is written");
            if (!sender->wants_write()) return;
            drain();
        }
    };
    for (const auto& record : records) {
        fuzz::expect(senders[record.parts.size()](*sender, record), "a frame is sent");
        append_header(sent, record.kind, record.serial, record.body_size());
        for (const auto& part : record.parts) sent += part;
        if (!record.held) flush_all();
    }
    flush_all();
    drain();
    fuzz::expect(seen == sent, "the frames received are the frames sent",
                 sent.substr(0, 256), seen.substr(0, 256));
    sender.reset();
    fuzz::expect(!receiver.receive(take) && receiver.broken(), "a hang-up ends the reader");
    fuzz::expect(seen.size() == sent.size(), "nothing arrives after the frames sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    check_read(bytes, std::max<std::size_t>(size, 1));
    // Boundaries that move with the input's length, a few dozen writes at the most.
    check_read(bytes, 1 + size % 29 + size / 32);
    check_written(bytes);
    return 0;
}
