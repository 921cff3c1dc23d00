// Replies and bodies of page calls.
#include "platform/shell/request.hpp"

#include "platform/shell/app_state.hpp"
#include "platform/shell/extension/channel_format.hpp"
#include "platform/shell/main_thread.hpp"

namespace platform::shell {

static_assert(kBodyPadding <= channel::kArgsPadding);

namespace detail {

namespace {

void free_text(gpointer text) { delete static_cast<std::string*>(text); }

// Main thread: the engine's reply, its text taken over without a copy.
void send_reply(CallState& call, bool ok, std::string text) {
    auto* owned = new std::string(std::move(text));
    GVariant* params = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->c_str(), owned->size() + 1, TRUE,
                                               free_text, owned);
    webkit_user_message_send_reply(call.message.get(),
                                   webkit_user_message_new(ok ? channel::kReplyOk : channel::kReplyError, params));
}

}  // namespace

void answer_call(const std::shared_ptr<CallState>& call, bool ok, std::string text) {
    if (!call || call->answered.exchange(true)) return;
    if (on_main_thread()) {
        send_reply(*call, ok, std::move(text));
        return;
    }
    post_to_main([call, ok, text = std::move(text)]() mutable { send_reply(*call, ok, std::move(text)); });
}

PendingCall::~PendingCall() {
    // The engine's message is released on the main thread.
    if (call && !on_main_thread()) post_to_main([call = std::move(call)] {});
}

}  // namespace detail

Reply::Reply(std::unique_ptr<detail::PendingCall> call) : call_(std::move(call)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

void Reply::resolve_json(std::string json_text) {
    if (!call_) return;
    auto call = std::move(call_);
    detail::answer_call(call->call, true, std::move(json_text));
}

void Reply::reject(std::string text) {
    if (!call_) return;
    auto call = std::move(call_);
    detail::answer_call(call->call, false, std::move(text));
}

namespace {

Body owned_body(std::string text, bool bytes) {
    auto storage = std::make_shared<detail::BodyStorage>();
    const std::size_t size = text.size();
    storage->owned = std::move(text);
    storage->owned.append(kBodyPadding, '\0');
    storage->data = std::string_view(storage->owned.data(), size);
    storage->bytes = bytes;
    return Body(std::move(storage));
}

}  // namespace

Body Body::from_json(std::string json_text) { return owned_body(std::move(json_text), false); }
Body Body::from_bytes(std::string bytes) { return owned_body(std::move(bytes), true); }

bool Body::is_bytes() const noexcept { return s_ && s_->bytes; }

std::string_view Body::data() const noexcept {
    static constexpr char kEmptyPadded[kBodyPadding + 1] = {};
    return s_ ? s_->data : std::string_view(kEmptyPadded, 0);
}

}  // namespace platform::shell
