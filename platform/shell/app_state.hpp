#pragma once
// The shell's internal state behind the App, Window and Webview handles.
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/config.hpp"
#include "platform/shell/extension/frame_socket.hpp"
#include "platform/shell/handles.hpp"
#include "platform/shell/plugins/plugin.hpp"
#include "platform/shell/request.hpp"

namespace platform::shell {

// The GLib owners, by their short names everywhere in the shell.
using glib::adopt;
using glib::GBytesPtr;
using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectRef;
using glib::GVariantPtr;
using glib::ref;

}  // namespace platform::shell

namespace platform::shell::detail {

// The arguments of one call. Either a view into the channel's message (kept alive by its
// variant or its frame's block) or an owned text; in all cases kBodyPadding readable bytes
// follow the data.
struct BodyStorage {
    GVariantPtr message;
    channel::Block block;
    std::string owned;
    std::string_view data;
    bool bytes = false;
};

struct PageSocket;

// The answer side of one page call, shared by the reply and the channel until one of them
// answers. Released on the main thread, where the engine's message must be dropped. The
// call came as the engine's message, or as a frame on a page's socket.
struct CallState {
    GObjectRef<WebKitUserMessage> message;
    std::weak_ptr<PageSocket> socket;
    std::uint32_t serial = 0;
    std::atomic<bool> answered{false};
};
void answer_call(const std::shared_ptr<CallState>& call, bool ok, std::string text);

struct PendingCall {
    std::shared_ptr<CallState> call;
    ~PendingCall();
};

struct AppState;

// One window and its web view. The label is fixed and readable from any thread; the rest
// belongs to the main thread. GTK owns the widgets: the pointers are cleared on "destroy".
struct WindowState {
    std::string label;
    // As given, nuls included: the toolkit's own copy ends at the first one. Main thread.
    std::string title;
    std::weak_ptr<AppState> app;
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    GtkBox* layout = nullptr;  // the window's child: a menu bar, when set, above the web view
    std::vector<WindowEventHandler> event_handlers;
    gulong theme_handler = 0;  // on the desktop's settings, which outlive the window
    int width = 0, height = 0, x = 0, y = 0;
    int min_width = 0, min_height = 0;  // the smallest inner size given at creation
    bool fullscreen = false;
    // Loads after a crash of the web process (reload_after_crash): when the last one was
    // made, and the timer of one that waits for the interval to pass.
    std::optional<std::chrono::steady_clock::time_point> last_crash_reload;
    guint crash_reload_source = 0;
    // The direct lines of the web view's pages, oldest first; each goes when its page's
    // process hangs up, all go with the window.
    std::vector<std::shared_ptr<PageSocket>> sockets;

    [[nodiscard]] Result alive() const;

    [[nodiscard]] static Window handle(std::shared_ptr<WindowState> state) { return Window(std::move(state)); }
    [[nodiscard]] static std::shared_ptr<WindowState> of(const Webview& webview) { return webview.s_; }
    [[nodiscard]] static std::shared_ptr<WindowState> of(const Window& window) { return window.s_; }
};

// The running shell. Created once by the app builder and kept until the process ends.
struct AppState {
    ShellConfig config;
    std::unique_ptr<runtime::Runtime> runtime;
    AccessCheck access;
    CommandHandler handler = nullptr;
    std::vector<const Plugin*> plugins;  // in registration order
    GObjectRef<WebKitWebContext> context;  // main thread
    std::string data_folder;
    bool loop_running = false;  // main thread

    std::mutex windows_mutex;  // guards `windows`
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;

    std::mutex managed_mutex;  // guards `managed`
    std::map<std::type_index, std::shared_ptr<void>> managed;

    std::atomic<int> exit_status{0};
    std::atomic<std::uint64_t> next_listener_id{1};

    [[nodiscard]] static App handle(std::shared_ptr<AppState> state) { return App(std::move(state)); }
    [[nodiscard]] static std::shared_ptr<AppState> of(const App& app) { return app.s_; }
};

// The scheme of the pages the shell serves from the asset table; they count as local.
inline constexpr const char* kOwnScheme = "shell";
inline constexpr const char* kOwnIndexPage = "shell://localhost/index.html";

// Main thread: serves the asset table on the own scheme of the app's web context.
void register_own_scheme(AppState& app);

// Main thread: builds a window with its web view.
[[nodiscard]] std::expected<Window, std::string> create_window(const std::shared_ptr<AppState>& app,
                                                               WindowOptions options);
// A page's direct line: calls come in on it and their answers and the page's events go out.
// Main thread.
struct PageSocket : std::enable_shared_from_this<PageSocket> {
    PageSocket(os::UniqueFd fd, std::weak_ptr<WindowState> owner) : socket(std::move(fd)), window(std::move(owner)) {}
    PageSocket(const PageSocket&) = delete;
    PageSocket& operator=(const PageSocket&) = delete;
    ~PageSocket();

    // Sends a frame, and writes what the socket did not take once it can.
    void send(channel::FrameKind kind, std::uint32_t serial, std::initializer_list<std::string_view> parts);

    channel::FrameSocket socket;
    std::weak_ptr<WindowState> window;
    guint read_source = 0, write_source = 0;
};

// Main thread: the call that arrived as the engine's message on a web view's channel.
void route_call(const std::shared_ptr<AppState>& app, const std::shared_ptr<WindowState>& window,
                WebKitUserMessage* message);
// Main thread: a page of the web view asks for its direct line; the reply hands it one end
// of a new socket (or none, and the page keeps the engine's messages).
void open_page_socket(const std::shared_ptr<WindowState>& window, WebKitUserMessage* message);
// Main thread: sends an event to the web views with `label`, or to all of them.
void send_event(AppState& app, const std::string* label, std::string_view event, std::string_view payload_json);

}  // namespace platform::shell::detail
