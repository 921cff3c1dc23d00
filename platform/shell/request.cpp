// The handles of a page call: its reply and its body.
#include "platform/shell/request.hpp"

#include "platform/shell/app_state.hpp"
#include "platform/shell/extension/channel_format.hpp"

namespace platform::shell {

static_assert(kBodyPadding <= channel::kArgsPadding);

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
