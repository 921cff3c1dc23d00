// The channel between the web views and the shell, both ways: a page's call arrives as a
// frame on the page's own socket (or, until the page has it, as the engine's user
// message), is checked and routed to a plugin or the command handler; its answer goes back
// the way the call came; events go out on the page's socket. Main thread, except
// answer_call, which any thread may call.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>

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

// Main thread: the engine's reply, its text taken over without a copy, or the answer's
// frame on the page's socket.
void send_reply(CallState& call, bool ok, std::string text) {
    if (!call.message) {
        if (auto socket = call.socket.lock()) {
            socket->send(ok ? channel::FrameKind::ok : channel::FrameKind::err, call.serial, {text});
        }
        return;
    }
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

namespace {

// Checks and routes one call; `storage` keeps the arguments that `view` points into.
void route_invoke(const std::shared_ptr<AppState>& app, const std::shared_ptr<WindowState>& window,
                  const std::shared_ptr<CallState>& call, std::shared_ptr<BodyStorage> storage,
                  const std::optional<channel::InvokeView>& view) {
    if (!view) {
        refuse(call, "malformed call");
        return;
    }
    // A copy: the arguments' storage goes with the request.
    const std::string name(view->command);
    auto grant = app->access.admit(name, window->label, window->label, origin_of(view->address));
    if (!grant) {
        refuse(call, "Command " + name + " not allowed by ACL");
        return;
    }
    // The body reads the arguments in place, in the message or frame it keeps alive.
    storage->data = view->args;
    storage->bytes = (view->flags & channel::kBytesPayload) != 0;

    Request request{
        .name = name,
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
    if (!taken) refuse(call, "Command " + name + " not found");
}

using WeakSocket = std::weak_ptr<PageSocket>;
void free_weak_socket(gpointer data) { delete static_cast<WeakSocket*>(data); }

void drop_socket(WindowState& window, const std::shared_ptr<PageSocket>& socket) {
    std::erase(window.sockets, socket);
}

// The line of the page that the web view shows now: the newest. A page left behind in another
// process hangs up when its process ends. (The engine gives a view's page the same id in
// every process, so the id cannot tell them apart.)
PageSocket* current_socket(WindowState& window) {
    for (auto it = window.sockets.rbegin(); it != window.sockets.rend(); ++it) {
        if (!(*it)->socket.broken()) return it->get();
    }
    return nullptr;
}

gboolean on_socket_readable(gint, GIOCondition, gpointer data) {
    const auto socket = static_cast<WeakSocket*>(data)->lock();
    if (!socket) return G_SOURCE_REMOVE;
    const auto window = socket->window.lock();
    const auto app = window ? window->app.lock() : nullptr;
    bool sound = app != nullptr;
    if (sound) {
        sound = socket->socket.receive([&](channel::Frame&& frame) {
            // Only calls come this way; anything else ends the line.
            if (frame.kind != channel::FrameKind::call) {
                sound = false;
                return;
            }
            auto call = std::make_shared<CallState>();
            call->socket = socket;
            call->serial = frame.serial;
            auto storage = std::make_shared<BodyStorage>();
            const auto view = channel::read_invoke(frame.body.get(), frame.size);
            storage->block = std::move(frame.body);
            route_invoke(app, window, call, std::move(storage), view);
        }) && sound;
    }
    if (sound) return G_SOURCE_CONTINUE;
    socket->read_source = 0;
    if (window) drop_socket(*window, socket);
    return G_SOURCE_REMOVE;
}

gboolean on_socket_writable(gint, GIOCondition, gpointer data) {
    const auto socket = static_cast<WeakSocket*>(data)->lock();
    if (!socket) return G_SOURCE_REMOVE;
    if (socket->socket.flush() && socket->socket.wants_write()) return G_SOURCE_CONTINUE;
    socket->write_source = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace

PageSocket::~PageSocket() {
    if (read_source) g_source_remove(read_source);
    if (write_source) g_source_remove(write_source);
}

void PageSocket::send(channel::FrameKind kind, std::uint32_t serial, std::initializer_list<std::string_view> parts) {
    if (!socket.send(kind, serial, parts) || !socket.wants_write() || write_source) return;
    write_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket.fd(), G_IO_OUT, on_socket_writable,
                                      new WeakSocket(weak_from_this()), free_weak_socket);
}

void open_page_socket(const std::shared_ptr<WindowState>& window, WebKitUserMessage* message) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        webkit_user_message_send_reply(message, webkit_user_message_new(channel::kSocketMessage, nullptr));
        return;
    }
    os::UniqueFd ours(ends[0]);
    const os::UniqueFd theirs(ends[1]);
    auto fds = adopt(g_unix_fd_list_new());
    if (g_unix_fd_list_append(fds.get(), theirs.get(), nullptr) < 0) {
        webkit_user_message_send_reply(message, webkit_user_message_new(channel::kSocketMessage, nullptr));
        return;
    }
    auto socket = std::make_shared<PageSocket>(std::move(ours), window);
    socket->read_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket->socket.fd(),
                                             static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                             on_socket_readable, new WeakSocket(socket), free_weak_socket);
    window->sockets.push_back(std::move(socket));
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new_with_fd_list(channel::kSocketMessage, nullptr, fds.get()));
}

void route_call(const std::shared_ptr<AppState>& app, const std::shared_ptr<WindowState>& window,
                WebKitUserMessage* message) {
    auto call = std::make_shared<CallState>();
    call->message = ref(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    std::optional<channel::InvokeView> view;
    auto storage = std::make_shared<BodyStorage>();
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
        view = channel::read_invoke(data, size);
        storage->message.reset(g_variant_ref(params));
    }
    route_invoke(app, window, call, std::move(storage), view);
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
        if (PageSocket* socket = current_socket(*state)) {
            socket->send(channel::FrameKind::event, 0, {*text});
            continue;
        }
        webkit_web_view_send_message_to_page(state->webview,
                                             webkit_user_message_new(channel::kEventMessage, params.get()), nullptr,
                                             nullptr, nullptr);
    }
}

}  // namespace platform::shell::detail
