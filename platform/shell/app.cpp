// The application: the builder (web context, plugins, set-up step, main loop) and the App
// handle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/shell/app_state.hpp"
#include "platform/shell/data_folder.hpp"
#include "platform/shell/main_thread.hpp"

namespace platform::shell {

namespace detail {

namespace {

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

// Work that commands started and that is under way when the loop ends (a sign-in change that
// holds the device lock, a keyring write) finishes before the process ends, within its steps'
// own time-outs: the device lock's wait, two HTTPS calls and a keyring wait. Meanwhile the
// main context serves the work's hand-offs to the main thread.
constexpr std::chrono::seconds kStartedWorkLimit{25};

void finish_started_work(const AppState& app) {
    const auto deadline = std::chrono::steady_clock::now() + kStartedWorkLimit;
    while (!app.runtime->idle() && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    return detail::run_on_main([s = s_, options = std::move(options)]() mutable -> std::expected<Window, std::string> {
        // No window opens while the program ends.
        if (!s->loop_running) return std::unexpected(std::string("the main loop has ended"));
        return detail::create_window(s, std::move(options));
    });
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
    detail::register_own_scheme(*app);

    if (setup_) {
        g_idle_add_full(G_PRIORITY_HIGH, detail::run_setup, new detail::SetupRun{app, std::move(setup_)},
                        [](gpointer p) { delete static_cast<detail::SetupRun*>(p); });
    }
    app->loop_running = true;
    gtk_main();
    app->loop_running = false;
    detail::finish_started_work(*app);
    std::fflush(nullptr);
    // Nothing is unwound: workers may still hold handles.
    std::_Exit(app->exit_status.load());
}

}  // namespace platform::shell
