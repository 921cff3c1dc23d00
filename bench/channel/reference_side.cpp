// The reference: a bare WebKitGTK program with a main-world script-message handler with
// reply, reading the same JSON arguments with the same reader. Two forms: the page posts
// the arguments object as it is (the plain use: the engine carries the value, the handler
// writes it out as JSON), or posts them already written as JSON text (the tuned use). A
// Uint8Array goes as a text of one character per byte in both (see bytes_answer).
#include <webkit2/webkit2.h>

#include <simdjson.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "bench_page.hpp"
#include "bench_sides.hpp"

namespace channel_bench {

namespace {

double g_start_ms = 0;
int g_out = -1;
std::string g_page;

// The engine's script messages carry no binary data (a typed array arrives as an object
// with one property per element), so the page sends bytes as a text of one character per
// byte; the handler takes them back out of the engine's UTF-8.
JSCValue* bytes_answer(JSCContext* context, JSCValue* args) {
    GBytes* utf8 = jsc_value_to_string_as_bytes(args);  // the text may hold U+0000
    gsize size = 0;
    const auto* text = static_cast<const unsigned char*>(g_bytes_get_data(utf8, &size));
    std::string bytes;
    bytes.reserve(size);
    for (gsize at = 0; at < size; ++at) {
        if (text[at] < 0x80 || at + 1 == size) {
            bytes.push_back(static_cast<char>(text[at]));
        } else {
            bytes.push_back(static_cast<char>(((text[at] & 0x1f) << 6) | (text[at + 1] & 0x3f)));
            ++at;
        }
    }
    g_bytes_unref(utf8);
    return jsc_value_new_number(context, static_cast<double>(bytes.size()));
}

JSCValue* answer_for(JSCContext* context, const std::string& command, const char* args) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(args, std::strlen(args)).get(root) != simdjson::SUCCESS) return jsc_value_new_null(context);
    if (command == "big") {
        std::string_view text;
        if (root["text"].get(text) != simdjson::SUCCESS) return jsc_value_new_null(context);
        const std::string copy(text);  // as the shell's reader hands the text over
        return jsc_value_new_number(context, static_cast<double>(copy.size()));
    }
    if (command == "done") {
        nlohmann::json done = nlohmann::json::parse(args);
        report(g_out, g_start_ms, done);
        gtk_main_quit();
    }
    return jsc_value_new_null(context);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const bool posted_as_text = data != nullptr;
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* command_value = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* args_value = jsc_value_object_get_property_at_index(value, 1);
    char* command = jsc_value_to_string(command_value);
    JSCValue* answer = nullptr;
    if (std::strcmp(command, "bytes") == 0) {
        answer = bytes_answer(context, args_value);
    } else {
        char* args = posted_as_text ? jsc_value_to_string(args_value) : jsc_value_to_json(args_value, 0);
        answer = answer_for(context, command, args);
        g_free(args);
    }
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(command);
    g_object_unref(args_value);
    g_object_unref(command_value);
    return TRUE;
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_page.size()), "text/html");
    g_object_unref(stream);
}

[[noreturn]] void run_reference(int out, double start_ms, bool posted_as_text) {
    g_out = out;
    g_start_ms = start_ms;
    const std::string as_text = "const asText = (bytes) => {\n"
                                "  const parts = [];\n"
                                "  for (let i = 0; i < bytes.length; i += 0x8000)\n"
                                "    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));\n"
                                "  return parts.join('');\n"
                                "};\n";
    g_page = with_counts(bench_page(
        as_text + (posted_as_text ? "const invoke = (cmd, args) => window.webkit.messageHandlers.bench.postMessage(\n"
                                    "  [cmd, ArrayBuffer.isView(args) ? asText(args) : JSON.stringify(args)]);\n"
                                  : "const invoke = (cmd, args) => window.webkit.messageHandlers.bench.postMessage(\n"
                                    "  [cmd, ArrayBuffer.isView(args) ? asText(args) : args]);\n")));
    gtk_init(nullptr, nullptr);
    const std::string folder = std::string(g_get_tmp_dir()) + "/channel-bench-reference";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_web_context_register_uri_scheme(context, "bench", on_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), "bench");
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                     posted_as_text ? GINT_TO_POINTER(1) : nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "bench://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

void run_reference_side(int out, double start_ms) { run_reference(out, start_ms, false); }
void run_tuned_reference_side(int out, double start_ms) { run_reference(out, start_ms, true); }

}  // namespace channel_bench
