// The channel between the web views and the shell, both ways: a page's call arrives as a
// user message, is checked and routed to a plugin or the command handler; its answer goes
// back as the message's reply; events go out as messages to the pages. Main thread, except
// answer_call, which any thread may call.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_state.hpp"
#include "platform/shell/extension/channel_format.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/plugins/plugin.hpp"
#include "platform/url/url.hpp"

namespace platform::shell::detail {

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

void refuse(const std::shared_ptr<CallState>& call, std::string text) { answer_call(call, false, std::move(text)); }

CallOrigin origin_of(std::string_view address) {
    CallOrigin origin;
    auto parsed = url::parse(address);
    if (!parsed) return origin;  // remote without an address: no grant matches
    if (parsed->scheme() == kOwnScheme) {
        origin.local = true;
    } else {
        origin.url = std::move(*parsed);
    }
    return origin;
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

void route_call(const std::shared_ptr<AppState>& app, const std::shared_ptr<WindowState>& window,
                WebKitUserMessage* message) {
    auto call = std::make_shared<CallState>();
    call->message = ref(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    std::optional<channel::InvokeView> view;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
        view = channel::read_invoke(data, size);
    }
    if (!view) {
        refuse(call, "malformed call");
        return;
    }
    const std::string_view name = view->command;
    auto grant = app->access.admit(name, window->label, window->label, origin_of(view->address));
    if (!grant) {
        refuse(call, "Command " + std::string(name) + " not allowed by ACL");
        return;
    }
    // The body reads the arguments in place, in the message it keeps alive.
    auto storage = std::make_shared<BodyStorage>();
    storage->message.reset(g_variant_ref(params));
    storage->data = view->args;
    storage->bytes = (view->flags & channel::kBytesPayload) != 0;

    Request request{
        .name = std::string(name),
        .body = Body(std::move(storage)),
        .webview = WindowState::handle(window).webview(),
        .frame_address = std::string(view->address),
        .app = AppState::handle(app),
        .reply = Reply(std::unique_ptr<PendingCall>(new PendingCall{call})),
        .grant = std::move(*grant),
    };
    if (request.name.starts_with(plugin_command_prefix)) {
        route_to_plugin(app->plugins, std::move(request));
        return;
    }
    const bool taken = app->handler && app->handler(std::move(request));
    // A handler that did not take the call released it unanswered.
    if (!taken) refuse(call, "Command " + std::string(view->command) + " not found");
}

void send_event(AppState& app, const std::string* label, std::string_view event, std::string_view payload_json) {
    auto* text = new std::string(channel::event_message(event, payload_json));
    GVariantPtr params(g_variant_ref_sink(g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, text->data(), text->size(), TRUE,
        [](gpointer p) { delete static_cast<std::string*>(p); }, text)));
    std::vector<std::shared_ptr<WindowState>> targets;
    {
        std::lock_guard guard(app.windows_mutex);
        for (const auto& [window_label, state] : app.windows) {
            if (!label || window_label == *label) targets.push_back(state);
        }
    }
    for (const auto& state : targets) {
        if (!state->webview) continue;
        webkit_web_view_send_message_to_page(state->webview,
                                             webkit_user_message_new(channel::kEventMessage, params.get()), nullptr,
                                             nullptr, nullptr);
    }
}

}  // namespace platform::shell::detail
