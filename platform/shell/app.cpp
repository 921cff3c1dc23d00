// The application: the builder, the web context with the own scheme, the call router and
// the App handle.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/shell/app_state.hpp"
#include "platform/shell/data_folder.hpp"
#include "platform/shell/extension/channel_format.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/url/url.hpp"

namespace platform::shell {

namespace detail {

namespace {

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

void route_to_plugin(AppState& app, Request request, const std::shared_ptr<CallState>& call) {
    const std::string_view rest = std::string_view(request.name).substr(plugin_command_prefix.size());
    const auto bar = rest.find('|');
    const std::string_view name = rest.substr(0, bar);
    const std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    for (const Plugin* plugin : app.plugins) {
        if (plugin->name != name) continue;
        for (const PluginCommand& entry : plugin->commands) {
            if (entry.name != command) continue;
            request.name = std::string(command);
            entry.run(std::move(request));
            return;
        }
        refuse(call, "Command " + std::string(command) + " not found");
        return;
    }
    refuse(call, "plugin " + std::string(name) + " not found");
}

}  // namespace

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
        route_to_plugin(*app, std::move(request), call);
        return;
    }
    const bool taken = app->handler && app->handler(std::move(request));
    // A handler that did not take the call released it unanswered.
    if (!taken) refuse(call, "Command " + std::string(view->command) + " not found");
}

void send_event(AppState& app, const std::string* label, std::string_view event, std::string_view payload_json) {
    auto* text = new std::string();
    text->reserve(event.size() + payload_json.size() + 2);
    text->append(event).push_back('\0');
    text->append(payload_json).push_back('\0');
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

struct SetupRun {
    std::shared_ptr<AppState> app;
    SetupStep step;
};

gboolean run_setup(gpointer data) {
    auto* run = static_cast<SetupRun*>(data);
    if (auto done = run->step(AppState::handle(run->app)); !done) {
        std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    return G_SOURCE_REMOVE;
}

std::size_t worker_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 2, 8);
}

}  // namespace

}  // namespace detail

using detail::AppState;
using detail::WindowState;

const ShellConfig& App::config() const noexcept { return s_->config; }
runtime::Runtime& App::runtime() const noexcept { return *s_->runtime; }

std::optional<Window> App::get_window(std::string_view label) const {
    std::lock_guard guard(s_->windows_mutex);
    const auto it = s_->windows.find(label);
    if (it == s_->windows.end()) return std::nullopt;
    return WindowState::handle(it->second);
}

std::expected<Window, std::string> App::build_window(WindowOptions options) const {
    return detail::run_on_main(
        [s = s_, options = std::move(options)]() mutable { return detail::create_window(s, std::move(options)); });
}

void App::emit(std::string_view event, std::string payload_json) const {
    post_to_main([s = s_, event = std::string(event), payload = std::move(payload_json)] {
        detail::send_event(*s, nullptr, event, payload);
    });
}

void App::emit_to(std::string_view label, std::string_view event, std::string payload_json) const {
    post_to_main([s = s_, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
        detail::send_event(*s, &label, event, payload);
    });
}

void App::exit(int status) const {
    s_->exit_status.store(status);
    post_to_main([s = s_] {
        if (s->loop_running) gtk_main_quit();
    });
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard guard(s_->managed_mutex);
    return s_->managed.try_emplace(type, std::move(value)).second;
}

void* App::state_erased(std::type_index type) const {
    std::lock_guard guard(s_->managed_mutex);
    const auto it = s_->managed.find(type);
    return it == s_->managed.end() ? nullptr : it->second.get();
}

AppBuilder::AppBuilder(ShellConfig config, BuildOptions options)
    : config_(std::move(config)), options_(std::move(options)) {}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
    handler_ = handler;
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

std::string AppBuilder::run() && {
    detail::set_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
    // The main thread holds the default context for the whole run, so the hand-off from
    // other threads always queues.
    g_main_context_acquire(g_main_context_default());

    auto access = AccessCheck::compile(config_.access.allow_list);
    if (!access) return access.error();
    // Kept until the process ends: the loop's sources and the engine's callbacks use it.
    auto app = std::make_shared<AppState>();
    app->config = std::move(config_);
    app->access = std::move(*access);
    app->handler = handler_;
    app->runtime = std::make_unique<runtime::Runtime>(detail::worker_count());
    app->data_folder = data_folder_for(app->config.identifier);
    const auto plugins = builtin_plugins();
    app->plugins.assign(plugins.begin(), plugins.end());

    auto manager = adopt(webkit_website_data_manager_new("base-data-directory", app->data_folder.c_str(),
                                                         "base-cache-directory", app->data_folder.c_str(), nullptr));
    app->context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = app->context.get();
    webkit_web_context_set_web_extensions_directory(context, options_.extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(b)", static_cast<gboolean>(app->config.global_page_api)));
    webkit_web_context_register_uri_scheme(context, detail::kOwnScheme, detail::on_own_scheme, app.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, detail::kOwnScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, detail::kOwnScheme);

    if (setup_) {
        g_idle_add_full(G_PRIORITY_HIGH, detail::run_setup, new detail::SetupRun{app, std::move(setup_)},
                        [](gpointer p) { delete static_cast<detail::SetupRun*>(p); });
    }
    app->loop_running = true;
    gtk_main();
    app->loop_running = false;
    std::fflush(nullptr);
    // Nothing is unwound: workers may still hold handles.
    std::_Exit(app->exit_status.load());
}

}  // namespace platform::shell
