#pragma once
// Handles of the window shell that commands hold: cheap shared values that any thread may
// keep and use. Every operation runs on the main thread (directly when called there, else
// handed over and waited for) and fails with a text once its window or web view is gone.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace platform::runtime {
class Runtime;
}

namespace platform::shell {

struct ShellConfig;
class Window;
class App;

namespace detail {
struct WindowState;
struct AppState;
}  // namespace detail

using Result = std::expected<void, std::string>;

// A permission request of a web view, as the shell hands it to the program's handler.
struct PermissionRequest {
    enum class Kind { Geolocation, UserMedia, Other } kind = Kind::Other;
    std::optional<std::string> page_url;  // the web view's top-level address, if any
};
// Answers true to allow, false to deny. Runs on the main thread; the shell settles the
// request and stops its further handling either way.
using PermissionHandler = std::function<bool(const PermissionRequest&)>;

enum class WindowEvent {
    Focused,
    Unfocused,
    Resized,
    Moved,
    CloseRequested,
    Destroyed,
    ScaleFactorChanged,
    ThemeChanged,
};
using WindowEventHandler = std::function<void(WindowEvent)>;  // main thread

// The web view of a window; it bears the window's label.
class Webview {
public:
    [[nodiscard]] const std::string& label() const noexcept;
    [[nodiscard]] Window window() const;

    [[nodiscard]] std::expected<std::string, std::string> url() const;  // top-level address
    [[nodiscard]] Result load_url(const std::string& url) const;
    [[nodiscard]] Result clear_all_browsing_data() const;  // every kind, of all time
    // Web view hooks (main window): WebRTC and media streams on; the permission policy.
    [[nodiscard]] Result enable_media_settings() const;
    [[nodiscard]] Result set_permission_handler(PermissionHandler handler) const;

private:
    friend class Window;
    friend struct detail::WindowState;
    explicit Webview(std::shared_ptr<detail::WindowState> s) : s_(std::move(s)) {}
    std::shared_ptr<detail::WindowState> s_;
};

class Window {
public:
    [[nodiscard]] const std::string& label() const noexcept;
    [[nodiscard]] Webview webview() const { return Webview(s_); }

    [[nodiscard]] Result show() const;
    [[nodiscard]] Result hide() const;
    [[nodiscard]] Result set_focus() const;
    [[nodiscard]] Result set_inner_size(double width, double height) const;  // logical pixels
    // Centres as for the inner size just asked of set_inner_size (raised to the window's
    // smallest size): the window manager may not have applied it yet, so the window's own
    // size may still be the old one.
    [[nodiscard]] Result center_for(double width, double height) const;
    [[nodiscard]] Result set_fullscreen(bool on) const;
    [[nodiscard]] Result maximize() const;
    [[nodiscard]] Result unmaximize() const;
    [[nodiscard]] Result set_decorations(bool on) const;
    [[nodiscard]] Result close() const;  // as the user's close request
    [[nodiscard]] Result on_event(WindowEventHandler handler) const;

    // Queries, for the built-in window plugin.
    [[nodiscard]] std::expected<std::string, std::string> title() const;
    [[nodiscard]] std::expected<bool, std::string> is_visible() const;
    [[nodiscard]] std::expected<bool, std::string> is_maximized() const;
    [[nodiscard]] std::expected<bool, std::string> is_fullscreen() const;
    [[nodiscard]] std::expected<bool, std::string> is_decorated() const;
    [[nodiscard]] std::expected<bool, std::string> is_focused() const;

private:
    friend class Webview;
    friend class App;
    friend struct detail::WindowState;
    explicit Window(std::shared_ptr<detail::WindowState> s) : s_(std::move(s)) {}
    std::shared_ptr<detail::WindowState> s_;
};

inline constexpr std::chrono::seconds kCrashReloadInterval{5};

struct WindowOptions {
    std::string label;
    // An external web address to load, or none to show the own scheme's "index.html".
    std::optional<std::string> url;
    std::string title;
    double width = 800, height = 600;                 // inner size
    std::optional<std::pair<double, double>> min_size;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool decorations = true;
    bool drag_drop_handler = true;  // the shell's own file drag-and-drop handling
    bool developer_tools = false;   // the engine's inspector, for the web view's toggle
    // When its web process ends abnormally (a crash, the memory limit), the web view loads its
    // page again, at most once per kCrashReloadInterval, and says so on standard error.
    bool reload_after_crash = false;
    std::string init_script;        // top-level frame only, at document start
};

// The running application. Copyable; any thread.
class App {
public:
    [[nodiscard]] const ShellConfig& config() const noexcept;
    [[nodiscard]] runtime::Runtime& runtime() const noexcept;

    [[nodiscard]] std::optional<Window> get_window(std::string_view label) const;
    [[nodiscard]] std::expected<Window, std::string> build_window(WindowOptions options) const;

    // Sends the event to every listener in every web view. `payload_json` is JSON text.
    void emit(std::string_view event, std::string payload_json) const;
    // Sends the event to the listeners of the web views with that label.
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) const;

    // Ends the main loop; the process exits with `status`.
    void exit(int status) const;

    // Managed state, keyed by type: the registered one stays (answers false then).
    template <class T, class... Args>
    bool manage(Args&&... args) const {
        return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }
    // The registered value; nullptr when none of that type is registered.
    template <class T>
    [[nodiscard]] T* try_state() const {
        return static_cast<T*>(state_erased(typeid(T)));
    }

private:
    friend struct detail::AppState;
    explicit App(std::shared_ptr<detail::AppState> s) : s_(std::move(s)) {}
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    void* state_erased(std::type_index type) const;
    std::shared_ptr<detail::AppState> s_;
};

}  // namespace platform::shell
