// The web process extension: publishes the page API in every frame of the default script
// world and carries its calls to the UI process. Loaded by the engine into each web process;
// everything here runs on that process's main thread.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/shell/extension/channel_format.hpp"
#include "platform/shell/extension/frame_socket.hpp"
#include "platform/shell/extension/page_api_script.hpp"

namespace platform::shell::extension {
namespace {

using glib::adopt;
using glib::GCharPtr;
using glib::GObjectRef;
using glib::GWeakObjectRef;
using glib::ref;

bool g_publish_global = true;
// Numbers the frames' script contexts, so an answer never reaches a later document of the
// frame (whose call ids start again).
guint64 g_last_context = 0;

constexpr const char* kStaleDocument = "the calling document is no longer current";

// The native binding of one document's page API. Owned by the binding's function value
// (freed by its destroy notify). It reads the caller's address from the frame, and is
// judged only while its document is still the frame's.
struct Binding {
    // Weak: the engine drops its frame object when the frame is destroyed, and a destroyed
    // frame must not be asked for anything.
    GWeakObjectRef<WebKitFrame> frame;
    // Weak: the page owns the frame registry that keeps this binding alive.
    GWeakObjectRef<WebKitWebPage> page;
    // Weak: the function lives in this context, which a strong reference would never free.
    GWeakObjectRef<JSCContext> document;
    guint64 context = 0;
};

void free_binding(gpointer data) { delete static_cast<Binding*>(data); }

// Whether `document` has left its frame's page (the frame was removed): its window then
// has no top-level window. "top" cannot be redefined by the page.
bool is_detached(JSCContext* document) {
    auto global = adopt(jsc_context_get_global_object(document));
    auto top = adopt(jsc_value_object_get_property(global.get(), "top"));
    const bool detached = !top || jsc_value_is_null(top.get()) || jsc_value_is_undefined(top.get());
    if (jsc_context_get_exception(document)) jsc_context_clear_exception(document);
    return detached;
}

// The calling frame while the function's document is still its current one. A function kept
// past its document (the frame moved on, or left the page) would otherwise be judged by the
// address of whatever the frame shows now.
GObjectRef<WebKitFrame> current_frame(const Binding& binding) {
    auto frame = binding.frame.get();
    const auto document = binding.document.get();
    if (!frame || !document || is_detached(document.get())) return {};
    const auto current =
        adopt(webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
    if (current.get() != document.get()) return {};
    return frame;
}

// The page API's entries of a page's frames, newest context per frame. Owned by the page
// (object data), so it goes with it. An entry's functions hold their whole document, so an
// entry goes with its frame, or as soon as its document is found to have left the page.
struct FrameRegistry {
    struct Entry {
        guint64 frame_id = 0;
        guint64 context = 0;
        GObjectRef<JSCValue> dispatch;  // (event name, payload JSON), each as UTF-8 bytes
        GObjectRef<JSCValue> settle;    // (call id, ok, text as UTF-8 bytes)
        bool gone = false;              // no longer called; dropped by the next sweep
    };
    std::vector<Entry> entries;
    guint sweep_source = 0;

    FrameRegistry() = default;
    FrameRegistry(const FrameRegistry&) = delete;
    FrameRegistry& operator=(const FrameRegistry&) = delete;
    ~FrameRegistry() {
        if (sweep_source) g_source_remove(sweep_source);
    }

    // The frame's entry, unless it is gone.
    const Entry* find(guint64 frame_id) const {
        for (const auto& entry : entries) {
            if (entry.frame_id == frame_id) return entry.gone ? nullptr : &entry;
        }
        return nullptr;
    }

    // The entry is released from the main loop, never inside whatever ended the frame (a
    // collection may be among them).
    void forget(guint64 frame_id) {
        for (auto& entry : entries) {
            if (entry.frame_id == frame_id) entry.gone = true;
        }
        if (!sweep_source) sweep_source = g_idle_add(sweep, this);
    }

    static gboolean sweep(gpointer data) {
        auto* self = static_cast<FrameRegistry*>(data);
        self->sweep_source = 0;
        std::erase_if(self->entries, [](const Entry& entry) { return entry.gone; });
        return G_SOURCE_REMOVE;
    }
};

constexpr const char* kRegistryKey = "platform-shell-frames";

FrameRegistry& registry_of(WebKitWebPage* page) {
    auto* found = static_cast<FrameRegistry*>(g_object_get_data(G_OBJECT(page), kRegistryKey));
    if (found) return *found;
    auto* made = new FrameRegistry;
    g_object_set_data_full(G_OBJECT(page), kRegistryKey, made,
                           [](gpointer p) { delete static_cast<FrameRegistry*>(p); });
    return *made;
}

// Tells the page's registry when the frame object goes (it goes with the engine's frame).
// Owned by the frame (object data).
struct FrameWatch {
    GWeakObjectRef<WebKitWebPage> page;
    guint64 frame_id = 0;
};

constexpr const char* kWatchKey = "platform-shell-frame-watch";

void on_frame_gone(gpointer data) {
    const std::unique_ptr<FrameWatch> watch(static_cast<FrameWatch*>(data));
    if (auto page = watch->page.get()) registry_of(page.get()).forget(watch->frame_id);
}

void watch_frame(WebKitWebPage* page, WebKitFrame* frame) {
    if (g_object_get_data(G_OBJECT(frame), kWatchKey)) return;
    g_object_set_data_full(G_OBJECT(frame), kWatchKey, new FrameWatch{GWeakObjectRef(page), webkit_frame_get_id(frame)},
                           on_frame_gone);
}

// Where a call's answer goes: the calling context settles it by id. When the frame has
// since loaded another document, the answer is dropped.
struct ReplyTarget {
    guint64 frame_id = 0;
    guint64 context = 0;
    guint call_id = 0;
};

// `text` as a Uint8Array of `context`. Copied: the engine refuses buffers over memory of
// ours.
GObjectRef<JSCValue> bytes_value(JSCContext* context, std::string_view text) {
    auto array = adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, text.size()));
    if (!text.empty()) std::memcpy(jsc_value_typed_array_get_data(array.get(), nullptr), text.data(), text.size());
    return array;
}

// The page API decodes the text (UTF-8, nuls included) with the engine's own decoder.
void settle(WebKitWebPage* page, const ReplyTarget& target, bool ok, std::string_view text) {
    const FrameRegistry::Entry* entry = registry_of(page).find(target.frame_id);
    if (!entry || entry->context != target.context) return;
    JSCContext* context = jsc_value_get_context(entry->settle.get());
    const auto bytes = bytes_value(context, text);
    auto ignored = adopt(jsc_value_function_call(entry->settle.get(), G_TYPE_UINT, target.call_id, G_TYPE_BOOLEAN,
                                                 static_cast<gboolean>(ok), JSC_TYPE_VALUE, bytes.get(), G_TYPE_NONE));
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

// The page's calls on their way to the UI process. They go over the page's own socket once
// the UI process has handed it over, and as the engine's user messages before that (and
// after the socket failed). Calls keep their order: the socket takes over only when no
// user message is awaiting its reply. Owned by the page (object data).
struct PageLink {
    std::unique_ptr<channel::FrameSocket> socket;
    guint read_source = 0, write_source = 0;
    std::uint32_t last_serial = 0;
    std::unordered_map<std::uint32_t, ReplyTarget> awaiting;  // by serial, on the socket
    unsigned awaiting_messages = 0;                          // calls sent as user messages

    PageLink() = default;
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;
    ~PageLink() { close(); }

    [[nodiscard]] bool ready() const { return socket && !socket->broken() && awaiting_messages == 0; }

    void close() {
        if (read_source) g_source_remove(read_source);
        if (write_source) g_source_remove(write_source);
        read_source = write_source = 0;
        socket.reset();
    }
};

constexpr const char* kLinkKey = "platform-shell-link";

PageLink& link_of(WebKitWebPage* page) {
    auto* found = static_cast<PageLink*>(g_object_get_data(G_OBJECT(page), kLinkKey));
    if (found) return *found;
    auto* made = new PageLink;
    g_object_set_data_full(G_OBJECT(page), kLinkKey, made, [](gpointer p) { delete static_cast<PageLink*>(p); });
    return *made;
}

void deliver_event(WebKitWebPage* page, const char* data, gsize size);

// The socket failed or the UI process hung up: the calls that awaited their answers on it
// get none, and later calls go as user messages.
void end_socket(WebKitWebPage* page, PageLink& link) {
    auto awaiting = std::move(link.awaiting);
    link.awaiting.clear();
    link.close();
    for (const auto& [serial, target] : awaiting) settle(page, target, false, "no reply");
}

gboolean on_socket_readable(gint, GIOCondition, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    const auto kept = ref(page);  // answers run page code
    PageLink& link = link_of(page);
    bool foreign = false;
    const bool sound = link.socket->receive([&](channel::Frame&& frame) {
        switch (frame.kind) {
        case channel::FrameKind::ok:
        case channel::FrameKind::err: {
            const auto found = link.awaiting.find(frame.serial);
            if (found == link.awaiting.end()) return;
            const ReplyTarget target = found->second;
            link.awaiting.erase(found);
            settle(page, target, frame.kind == channel::FrameKind::ok, frame.text());
            return;
        }
        case channel::FrameKind::event:
            deliver_event(page, frame.body.get(), frame.size);
            return;
        case channel::FrameKind::call:
            foreign = true;  // never sent this way
            return;
        }
    });
    if (sound && !foreign && link.socket && !link.socket->broken()) return G_SOURCE_CONTINUE;
    link.read_source = 0;
    end_socket(page, link);
    return G_SOURCE_REMOVE;
}

gboolean on_socket_writable(gint, GIOCondition, gpointer data) {
    PageLink& link = link_of(static_cast<WebKitWebPage*>(data));
    if (link.socket && link.socket->flush() && link.socket->wants_write()) return G_SOURCE_CONTINUE;
    link.write_source = 0;
    return G_SOURCE_REMOVE;
}

// The UI process's answer to the page's ask for its socket: one descriptor, or none.
void on_socket_reply(GObject* source, GAsyncResult* result, gpointer) {
    auto* page = WEBKIT_WEB_PAGE(source);
    auto reply = adopt(webkit_web_page_send_message_to_view_finish(page, result, nullptr));
    GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply.get()) : nullptr;
    if (!fds || g_unix_fd_list_get_length(fds) != 1) return;
    os::UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
    if (!fd) return;
    PageLink& link = link_of(page);
    link.close();
    link.socket = std::make_unique<channel::FrameSocket>(std::move(fd));
    // The page owns the link, and the link its sources.
    link.read_source = g_unix_fd_add(link.socket->fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                     on_socket_readable, page);
}

// Sends a call on the socket; false when the socket cannot take it (the caller sends it as
// a user message instead).
bool send_on_socket(WebKitWebPage* page, PageLink& link, const ReplyTarget& target, std::string_view args,
                    std::string_view trailer) {
    link.last_serial = link.last_serial == 0xffffffff ? 1 : link.last_serial + 1;
    const std::uint32_t serial = link.last_serial;
    if (!link.socket->send(channel::FrameKind::call, serial, {args, trailer})) return false;
    link.awaiting[serial] = target;
    if (link.socket->wants_write() && !link.write_source) {
        link.write_source = g_unix_fd_add(link.socket->fd(), G_IO_OUT, on_socket_writable, page);
    }
    return true;
}

// The reply's text: its one byte string but the zero byte that ends it; nullopt when
// malformed.
std::optional<std::string_view> reply_text(GVariant* params) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
    if (size == 0 || data[size - 1] != '\0') return std::nullopt;
    return std::string_view(data, size - 1);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ReplyTarget> target(static_cast<ReplyTarget*>(data));
    auto* page = WEBKIT_WEB_PAGE(source);
    PageLink& link = link_of(page);
    if (link.awaiting_messages > 0) --link.awaiting_messages;
    platform::glib::GErrorSlot error;
    auto reply = adopt(webkit_web_page_send_message_to_view_finish(page, result, error.out()));
    if (!reply) {
        settle(page, *target, false, error.text("no reply").c_str());
        return;
    }
    const auto text = reply_text(webkit_user_message_get_parameters(reply.get()));
    if (!text) {
        settle(page, *target, false, "malformed reply");
        return;
    }
    settle(page, *target, std::strcmp(webkit_user_message_get_name(reply.get()), channel::kReplyOk) == 0, *text);
}

// A call's arguments as bytes: JSON text converted by the engine (owned by `text`), or the
// bytes of a Uint8Array read in place, which are JSON text's UTF-8 when `json_bytes` says so.
struct Arguments {
    std::string_view bytes;
    GCharPtr text;
};

Arguments read_arguments(JSCValue* args, bool json_bytes, std::uint8_t& flags) {
    Arguments read;
    if (jsc_value_is_typed_array(args)) {
        gsize count = 0;
        const auto* bytes = static_cast<const char*>(jsc_value_typed_array_get_data(args, &count));
        read.bytes = std::string_view(bytes, jsc_value_typed_array_get_size(args));
        if (!json_bytes) flags |= channel::kBytesPayload;
        return read;
    }
    read.text.reset(jsc_value_to_string(args));
    read.bytes = read.text.get();
    return read;
}

// Sends a call as the engine's user message, in one block: the arguments and the trailer.
void send_as_message(WebKitWebPage* page, PageLink& link, ReplyTarget target, Arguments args,
                     std::string_view trailer) {
    const std::size_t length = args.bytes.size();
    char* block = nullptr;
    if (args.text) {
        // Large blocks are grown by remapping, so the JSON text is not copied again.
        block = static_cast<char*>(g_realloc(args.text.release(), length + trailer.size()));
    } else {
        block = static_cast<char*>(g_malloc(length + trailer.size()));
        if (length) std::memcpy(block, args.bytes.data(), length);
    }
    std::memcpy(block + length, trailer.data(), trailer.size());
    GVariant* params =
        g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, block, length + trailer.size(), TRUE, g_free, block);
    ++link.awaiting_messages;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::kInvokeMessage, params), nullptr,
                                         on_reply, new ReplyTarget(target));
}

// The page API's native function: sends the call on, or answers why it cannot (the page
// API rejects the call with that text).
// `command` is the name's UTF-8 (a Uint8Array), made by the engine's encoder, so nothing of it
// is lost here.
char* on_native_invoke(JSCValue* command, JSCValue* args, guint call_id, gboolean json_bytes, gpointer data) {
    if (!jsc_value_is_typed_array(command)) return g_strdup("malformed call");
    auto* binding = static_cast<Binding*>(data);
    const auto frame = current_frame(*binding);
    if (!frame) return g_strdup(kStaleDocument);
    auto page = binding->page.get();
    if (!page) return g_strdup("the page is gone");
    // The caller's address, read from the engine: a page cannot choose it.
    const char* address = webkit_frame_get_uri(frame.get());
    const std::string_view address_text = address ? address : "";
    gsize command_size = 0;
    const auto* command_bytes = static_cast<const char*>(jsc_value_typed_array_get_data(command, &command_size));
    const std::string_view command_text(command_bytes, command_size);
    std::uint8_t flags = webkit_frame_is_main_frame(frame.get()) ? channel::kMainFrame : 0;

    Arguments arguments = read_arguments(args, json_bytes != FALSE, flags);
    std::string trailer(channel::invoke_trailer_size(command_text.size(), address_text.size()), '\0');
    channel::write_invoke_trailer(trailer.data(), arguments.bytes.size(), command_text, address_text, flags);
    const ReplyTarget target{webkit_frame_get_id(frame.get()), binding->context, call_id};
    PageLink& link = link_of(page.get());
    if (link.ready() && send_on_socket(page.get(), link, target, arguments.bytes, trailer)) return nullptr;
    send_as_message(page.get(), link, target, std::move(arguments), trailer);
    return nullptr;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* binding = new Binding{GWeakObjectRef(frame), GWeakObjectRef(page), GWeakObjectRef(context.get()),
                                ++g_last_context};
    auto native = adopt(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_native_invoke), binding,
                                               free_binding, G_TYPE_STRING, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                               G_TYPE_UINT, G_TYPE_BOOLEAN));
    auto factory = adopt(jsc_context_evaluate(context.get(), kPageApiScript, -1));
    auto entries = adopt(jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_BOOLEAN,
                                                 g_publish_global, G_TYPE_NONE));
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
        g_warning("page API failed: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context.get());
        return;
    }
    FrameRegistry::Entry made{webkit_frame_get_id(frame), binding->context,
                              adopt(jsc_value_object_get_property_at_index(entries.get(), 0)),
                              adopt(jsc_value_object_get_property_at_index(entries.get(), 1))};
    watch_frame(page, frame);
    FrameRegistry& frames = registry_of(page);
    for (auto& entry : frames.entries) {
        if (entry.frame_id == made.frame_id) {
            entry = std::move(made);
            return;
        }
    }
    frames.entries.push_back(std::move(made));
}

void deliver_event(WebKitWebPage* page, const char* data, gsize size) {
    const auto event = channel::read_event(data, size);
    if (!event) return;
    FrameRegistry& frames = registry_of(page);
    // The documents the event was sent to. Handlers may navigate or remove frames, and a
    // document that went meanwhile gets nothing.
    std::vector<std::pair<guint64, guint64>> documents;
    for (const auto& entry : frames.entries) {
        if (!entry.gone) documents.emplace_back(entry.frame_id, entry.context);
    }
    for (const auto& [frame_id, document] : documents) {
        const FrameRegistry::Entry* entry = frames.find(frame_id);
        if (!entry || entry->context != document) continue;
        const auto dispatch = entry->dispatch;
        JSCContext* context = jsc_value_get_context(dispatch.get());
        // Left the page, though its frame object still lives.
        if (is_detached(context)) {
            frames.forget(frame_id);
            continue;
        }
        const auto name = bytes_value(context, event->event);
        const auto payload = bytes_value(context, event->payload);
        auto ignored = adopt(jsc_value_function_call(dispatch.get(), JSC_TYPE_VALUE, name.get(), JSC_TYPE_VALUE,
                                                     payload.get(), G_TYPE_NONE));
        if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), channel::kEventMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) return TRUE;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
    deliver_event(page, data, size);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
    link_of(page);
    // The page's own socket; its calls go as user messages until it arrives.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::kSocketMessage, nullptr), nullptr,
                                         on_socket_reply, nullptr);
}

}  // namespace
}  // namespace platform::shell::extension

// Entry point the engine looks up; the data is "(b)": publish the global page object.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    using namespace platform::shell::extension;
    auto* variant = const_cast<GVariant*>(data);
    if (variant && g_variant_is_of_type(variant, G_VARIANT_TYPE("(b)"))) {
        gboolean publish = TRUE;
        g_variant_get(variant, "(b)", &publish);
        g_publish_global = publish;
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
