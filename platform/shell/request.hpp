#pragma once
// One command call as the shell hands it to the program's command handler: moved into the
// handler, which (or whose task) answers it exactly once through its reply.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/acl.hpp"
#include "platform/shell/handles.hpp"

namespace platform::shell {

namespace detail {
struct PendingCall;
struct BodyStorage;
}  // namespace detail

// Settles one page call, from any thread. Move-only; a reply dropped unsettled leaves the
// call unanswered.
class Reply {
public:
    Reply() = default;
    explicit Reply(std::unique_ptr<detail::PendingCall> call);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    ~Reply();

    void resolve_json(std::string json_text);  // resolves the page's promise with the value
    void resolve_null() { resolve_json("null"); }
    void resolve_bool(bool b) { resolve_json(b ? "true" : "false"); }
    void reject(std::string text);              // rejects with the text as a JSON string
    [[nodiscard]] bool settled() const noexcept { return !call_; }

private:
    std::unique_ptr<detail::PendingCall> call_;
};

// Readable bytes that follow a body's data, so the JSON reader parses it in place.
inline constexpr std::size_t kBodyPadding = 64;

// The call's arguments: JSON text (padded for the reader), or raw bytes. Shares its storage
// (for a page call, the channel's message itself); any thread.
class Body {
public:
    Body() = default;
    explicit Body(std::shared_ptr<const detail::BodyStorage> storage) : s_(std::move(storage)) {}
    static Body from_json(std::string json_text);  // for tests and internal callers
    static Body from_bytes(std::string bytes);
    [[nodiscard]] bool is_bytes() const noexcept;
    // JSON text or the bytes; kBodyPadding readable bytes follow it.
    [[nodiscard]] std::string_view data() const noexcept;

private:
    std::shared_ptr<const detail::BodyStorage> s_;
};

struct Request {
    std::string name;
    Body body;
    Webview webview;   // the calling web view (and through it its window)
    // The own address of the frame that called, as the engine reported it: the web view's
    // page or a frame inside it.
    std::string frame_address;
    App app;
    Reply reply;
    AccessGrant grant; // passed through; not otherwise used
};

// The program's one command handler: true when it took the name (and then answers the call
// itself), false to let the shell answer "Command NAME not found".
using CommandHandler = bool (*)(Request request);

}  // namespace platform::shell
