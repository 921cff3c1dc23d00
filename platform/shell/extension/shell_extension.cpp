// The web process extension: publishes the page API in every frame of the default script
// world and carries its calls to the UI process. Loaded by the engine into each web process;
// everything here runs on that process's main thread.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/shell/extension/channel_format.hpp"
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

// The arguments as one heap block with room for the trailer: JSON text taken over from the
// engine's conversion (grown in place), or the bytes of a Uint8Array, which are JSON text's
// UTF-8 when `json_bytes` says so.
char* take_arguments(JSCValue* args, bool json_bytes, std::size_t& length, std::size_t trailer,
                     std::uint8_t& flags) {
    if (jsc_value_is_typed_array(args)) {
        gsize count = 0;
        const auto* bytes = static_cast<const char*>(jsc_value_typed_array_get_data(args, &count));
        const gsize size = jsc_value_typed_array_get_size(args);
        auto* block = static_cast<char*>(g_malloc(size + trailer));
        if (size) std::memcpy(block, bytes, size);
        length = size;
        if (!json_bytes) flags |= channel::kBytesPayload;
        return block;
    }
    char* text = jsc_value_to_string(args);
    length = std::strlen(text);
    // Large blocks are grown by remapping, so the JSON text is not copied again.
    return static_cast<char*>(g_realloc(text, length + trailer));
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

    const std::size_t trailer = channel::invoke_trailer_size(command_text.size(), address_text.size());
    std::size_t length = 0;
    char* block = take_arguments(args, json_bytes != FALSE, length, trailer, flags);
    channel::write_invoke_trailer(block + length, length, command_text, address_text, flags);
    GVariant* params = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, block, length + trailer, TRUE, g_free, block);
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(channel::kInvokeMessage, params), nullptr,
                                         on_reply,
                                         new ReplyTarget{webkit_frame_get_id(frame.get()), binding->context, call_id});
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

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), channel::kEventMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) return TRUE;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
    const auto event = channel::read_event(data, size);
    if (!event) return TRUE;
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
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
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
