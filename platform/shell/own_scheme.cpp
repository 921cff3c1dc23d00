// The own scheme: serves the asset table's pages (decompressed) with the configured
// headers; its pages count as local and secure. Main thread.
#include <string>
#include <string_view>

#include "platform/shell/app_state.hpp"

namespace platform::shell::detail {

namespace {

struct MimeType {
    std::string_view suffix, type;
};
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
    {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
    {".png", "image/png"},         {".ico", "image/x-icon"},   {".wasm", "application/wasm"},
    {".txt", "text/plain"},
};

std::string_view mime_type_of(std::string_view path) {
    for (const auto& [suffix, type] : kMimeTypes) {
        if (path.ends_with(suffix)) return type;
    }
    return "application/octet-stream";
}

// The configured policy and extra headers, when there are any.
SoupMessageHeaders* response_headers(const SecurityConfig& security) {
    if (!security.content_security_policy && !security.extra_headers) return nullptr;
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (security.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", security.content_security_policy->c_str());
    }
    if (security.extra_headers) {
        for (const auto& [name, value] : *security.extra_headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    return headers;
}

void on_own_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const ShellConfig& config = static_cast<const AppState*>(data)->config;
    const auto& assets = config.assets;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto key = assets.resolve(path ? path : "");
    auto page = key ? assets.find(*key) : std::nullopt;
    if (!page) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto* text = new std::string(std::move(*page));
    const auto size = static_cast<gint64>(text->size());
    GBytesPtr bytes(g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const std::string mime(mime_type_of(*key));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    if (SoupMessageHeaders* headers = response_headers(config.security)) {
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_own_scheme(AppState& app) {
    WebKitWebContext* context = app.context.get();
    webkit_web_context_register_uri_scheme(context, kOwnScheme, on_own_scheme, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, kOwnScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
}

}  // namespace platform::shell::detail
