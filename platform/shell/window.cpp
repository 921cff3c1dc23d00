// Windows and their web views: building them on the main thread, and the handle
// operations, each carried out there.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/glib/gerror.hpp"
#include "platform/shell/app_state.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/os/os_error.hpp"

namespace platform::shell {

using detail::run_on_main;
using detail::WindowState;

namespace detail {

// `on_destroy` sets both pointers to null while handles may still hold the state, so this is how
// an operation on an old handle finds out. It is to be asked on the main thread, where the
// pointers change.
Result WindowState::alive() const {
    if (window && webview) return {};
    return std::unexpected("window `" + label + "` no longer exists");
}

namespace {

void notify(WindowState& state, WindowEvent event) {
    // A handler may add handlers: walk a copy.
    const auto handlers = state.event_handlers;
    // A handler added during this walk first hears the next event.
    for (const auto& handler : handlers) handler(event);
}

// Signal data of a window's handlers: a weak handle, freed with the connection.
using WeakWindow = std::weak_ptr<WindowState>;
// Each connection gets its own weak handle. A strong one would let the widgets keep the state
// alive.
gpointer weak_data(const std::shared_ptr<WindowState>& state) { return new WeakWindow(state); }
void free_weak(gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }
// Null once the state is gone. A callback keeps the returned pointer for its whole run, so the
// state outlasts even its own removal from the app's map.
std::shared_ptr<WindowState> lock(gpointer data) { return static_cast<WeakWindow*>(data)->lock(); }

template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler, const std::shared_ptr<WindowState>& state) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), weak_data(state), free_weak, GConnectFlags{});
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto state = lock(data)) notify(*state, WindowEvent::Focused);
    // FALSE lets GTK's own handling of the event go on.
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto state = lock(data)) notify(*state, WindowEvent::Unfocused);
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto state = lock(data);
    if (!state) return FALSE;
    // Compared before the new values are stored, since a configure event may repeat what is known.
    // A window that goes from 10,10 to 50,10 at the same size sends only `Moved`; if both changed,
    // `Resized` comes first, and by then the state holds the new position too.
    const bool resized = event->width != state->width || event->height != state->height;
    const bool moved = event->x != state->x || event->y != state->y;
    state->width = event->width;
    state->height = event->height;
    state->x = event->x;
    state->y = event->y;
    if (resized) notify(*state, WindowEvent::Resized);
    if (moved) notify(*state, WindowEvent::Moved);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Kept here for `is_fullscreen`, as GTK 3 has no getter for it. Taking it from the event also
    // catches changes that the window manager makes without `set_fullscreen`.
    if (auto state = lock(data)) state->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // The handlers are told but have no say: their return can't stop the close.
    if (auto state = lock(data)) notify(*state, WindowEvent::CloseRequested);
    return FALSE;  // the default handler destroys the window
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    if (auto state = lock(data)) notify(*state, WindowEvent::ScaleFactorChanged);
}

void on_theme(GObject*, GParamSpec*, gpointer data) {
    if (auto state = lock(data)) notify(*state, WindowEvent::ThemeChanged);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto state = lock(data);
    if (!state) return;
    // Cleared before the handlers run, so a window operation called from a `Destroyed` handler
    // gets the gone-window error instead of a dying widget.
    state->window = nullptr;
    state->webview = nullptr;
    state->layout = nullptr;
    // A pending reload must not fire for a dead window. Removing the source also frees its weak
    // handle, and the zeroed ids keep a repeated signal from removing anything twice.
    if (state->crash_reload_source) g_source_remove(state->crash_reload_source);
    state->crash_reload_source = 0;
    // The settings object outlives the window, so this connection has to be cut by hand; those on
    // the window and the web view go with their widgets.
    if (state->theme_handler) g_signal_handler_disconnect(gtk_settings_get_default(), state->theme_handler);
    state->theme_handler = 0;
    state->sockets.clear();
    notify(*state, WindowEvent::Destroyed);
    // `Destroyed` is the last event. Dropping the handlers also frees what they captured: one that
    // holds a `Window` of this same state would otherwise keep the state alive through its own
    // list.
    state->event_handlers.clear();
    auto app = state->app.lock();
    if (!app) return;
    bool last = false;
    {
        std::lock_guard guard(app->windows_mutex);
        // Erased only if the label still leads to this very state, so another window's entry
        // stays.
        if (auto it = app->windows.find(state->label); it != app->windows.end() && it->second == state) {
            app->windows.erase(it);
        }
        // Read under the lock but acted on after it is released. The quit also needs
        // `loop_running`, because `gtk_main_quit` is only valid inside a running loop.
        last = app->windows.empty();
    }
    // The last window closed ends the loop (with the status asked for, 0 by default).
    if (last && app->loop_running) gtk_main_quit();
}

void reload_after_crash(WindowState& state) {
    // Stamped on immediate and delayed reloads alike; the next crash measures its wait from here.
    state.last_crash_reload = std::chrono::steady_clock::now();
    webkit_web_view_reload(state.webview);
}

gboolean on_crash_reload_due(gpointer data) {
    if (auto state = lock(data)) {
        // The source ends with this call, so its id is forgotten first; otherwise `on_destroy`
        // could later try to remove a source that no longer exists.
        state->crash_reload_source = 0;
        if (state->webview) reload_after_crash(*state);
    }
    return G_SOURCE_REMOVE;
}

// A crashed page would leave a blank window: load it again, but not in a loop with a page
// that crashes its process every time.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto state = lock(data);
    // Termination through the API is deliberate, so the page isn't brought back.
    if (!state || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
    const auto now = std::chrono::steady_clock::now();
    // The first crash is due at once. After that a reload waits until the interval since the last
    // one has passed: were the interval 10 s, a crash 4 s after a reload would be put off by 6 s.
    const auto due = state->last_crash_reload ? *state->last_crash_reload + kCrashReloadInterval : now;
    if (state->crash_reload_source == 0 && due <= now) {
        std::fprintf(stderr, "window `%s`: the web process %s; loading the page again\n", state->label.c_str(), what);
        reload_after_crash(*state);
        return;
    }
    // Rounded up for the message, so 2.3 s reads as 3 s.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(due - now);
    std::fprintf(stderr, "window `%s`: the web process %s; loading the page again in %lld s\n",
                 state->label.c_str(), what, static_cast<long long>(wait.count()));
    // A reload is already scheduled and will serve this crash too; a second timer would load the
    // page twice and lose the first one's id.
    if (state->crash_reload_source != 0) return;
    // The delay is rounded up to whole milliseconds so the timer doesn't run before `due`. A
    // source's destroy function takes one argument, hence the lambda in place of `free_weak`.
    state->crash_reload_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()),
        on_crash_reload_due, weak_data(state), [](gpointer p) { delete static_cast<WeakWindow*>(p); });
}

// Entry point for what the page side sends: the message's name decides between opening a socket
// and routing a call. FALSE, when the window or the app is gone, leaves the message unhandled;
// TRUE claims it.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto state = lock(data);
    if (!state) return FALSE;
    auto app = state->app.lock();
    if (!app) return FALSE;
    if (std::strcmp(webkit_user_message_get_name(message), channel::kSocketMessage) == 0) {
        open_page_socket(state, message);
    } else {
        route_call(app, state, message);
    }
    return TRUE;
}

void set_icon(GtkWindow* window, const ShellConfig& config) {
    const auto width = static_cast<int>(config.window_icon_width);
    const auto height = static_cast<int>(config.window_icon_height);
    // The icon is optional, so a missing or mismatched one is skipped without an error. A 16 by 16
    // icon must hold exactly 1024 bytes; a shorter buffer would be read past its end. The factors
    // are widened before they are multiplied, so the product isn't computed in `int`.
    if (width <= 0 || height <= 0 ||
        config.window_icon.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return;
    }
    // `g_bytes_new` copies the pixels and the pixbuf keeps its own reference to them, so the icon
    // doesn't depend on the config's buffer. The row stride is `width * 4`, with no padding.
    GBytesPtr bytes(g_bytes_new(config.window_icon.data(), config.window_icon.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    gtk_window_set_icon(window, pixbuf.get());
}

// The toolkit takes a title as a C string: a nul is shown as U+FFFD rather than ending it.
std::string shown_title(std::string_view title) {
    std::string shown;
    // Only a first guess: each nul grows to three bytes, so a title of `a`, nul, `b` ends up with
    // five.
    shown.reserve(title.size());
    for (const char c : title) {
        if (c == '\0') {
            shown.append("\xEF\xBF\xBD");
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

}  // namespace

// Builds the window in a fixed order: refuse what can't work, make the widgets, connect the
// signals, enter the state in the app's map, then load and show. Must run on the main thread, like
// all use of GTK. The returned handle shares the state with the map, so dropping the handle
// doesn't close the window.
std::expected<Window, std::string> create_window(const std::shared_ptr<AppState>& app, WindowOptions options) {
    {
        // Asked first, so a duplicate label costs no widgets. The lock covers just the lookup and
        // is taken again to enter the window.
        std::lock_guard guard(app->windows_mutex);
        if (app->windows.contains(options.label)) {
            return std::unexpected("a window with the label `" + options.label + "` already exists");
        }
    }
    // A folder that already exists counts as success. One made here is open to its owner alone.
    // The error text is taken at once, before another call can change `errno`.
    if (g_mkdir_with_parents(app->data_folder.c_str(), 0700) != 0) {
        return std::unexpected(os::last_os_error_text());
    }
    auto state = std::make_shared<WindowState>();
    state->label = options.label;
    state->title = options.title;
    // Held weakly: the app's map owns the states, and a strong pointer back would make a cycle.
    state->app = app;

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, shown_title(options.title).c_str());
    // `lround` rounds halves away from zero, so a width of 800.5 becomes 801.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(options.width)),
                                static_cast<int>(std::lround(options.height)));
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_focus_on_map(window, options.focused);
    if (options.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(options.min_size->first));
        geometry.min_height = static_cast<int>(std::lround(options.min_size->second));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        // Remembered as well as handed to GTK, because `center_for` must work out the size that a
        // resize will really end at.
        state->min_width = geometry.min_width;
        state->min_height = geometry.min_height;
    }
    set_icon(window, app->config);

    auto content = adopt(webkit_user_content_manager_new());
    if (!options.init_script.empty()) {
        // Runs in the top frame only, not in embedded frames, and before the page's own scripts.
        // The content manager takes its own reference, so ours is dropped right after.
        WebKitUserScript* script =
            webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    // The web view is a child of the window's layout box, which the window owns.
    auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->context.get(),
                                                 "user-content-manager", content.get(), nullptr));
    gtk_widget_set_name(GTK_WIDGET(webview), state->label.c_str());
    if (options.developer_tools) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webview), TRUE);
    }
    auto* layout = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // Packed at the end and set to expand, so the web view fills the space that widgets packed at
    // the start leave below them.
    gtk_box_pack_end(layout, GTK_WIDGET(webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(layout));
    // Plain pointers that own nothing; they hold until `on_destroy` sets them to null.
    state->window = window;
    state->webview = webview;
    state->layout = layout;

    // Connected before the load starts, so the page's first messages already have a receiver.
    connect(webview, "user-message-received", on_user_message, state);
    connect(window, "focus-in-event", on_focus_in, state);
    connect(window, "focus-out-event", on_focus_out, state);
    connect(window, "configure-event", on_configure, state);
    connect(window, "window-state-event", on_window_state, state);
    connect(window, "delete-event", on_delete, state);
    connect(window, "notify::scale-factor", on_scale_factor, state);
    connect(window, "destroy", on_destroy, state);
    if (options.reload_after_crash) connect(webview, "web-process-terminated", on_web_process_terminated, state);
    // The theme is the desktop's; the connection ends with the window.
    state->theme_handler = g_signal_connect_data(gtk_settings_get_default(), "notify::gtk-theme-name",
                                                 G_CALLBACK(on_theme), weak_data(state), free_weak, GConnectFlags{});

    {
        std::lock_guard guard(app->windows_mutex);
        // From here the map keeps the state alive. Without this entry the weak handles of the
        // signals would find nothing once the caller dropped its `Window`.
        app->windows.emplace(state->label, state);
    }
    webkit_web_view_load_uri(webview, options.url ? options.url->c_str() : kOwnIndexPage);
    // Asked before the window is shown, so it can appear maximized from the start.
    if (options.maximized) gtk_window_maximize(window);
    // GTK 3 widgets start hidden. The children are shown even when the window is not, so a later
    // `Window::show` needs to show only the window itself.
    gtk_widget_show(GTK_WIDGET(webview));
    gtk_widget_show(GTK_WIDGET(layout));
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (options.focused) gtk_window_present(window);
    }
    return WindowState::handle(state);
}

}  // namespace detail

namespace {

// Runs `op` on the main thread with the live window, or fails with the gone-window text.
template <class Op>
auto with_window(const std::shared_ptr<WindowState>& s, Op op) {
    using Answer = std::invoke_result_t<Op&, WindowState&>;
    // The state is captured by value, so it lives until the main thread gets to the operation. The
    // check for a live window belongs inside: made on the calling thread, it could be outdated by
    // the time `op` runs. `op` must return an `expected` with a string error, since the refusal is
    // built as its answer type.
    return run_on_main([s, op = std::move(op)]() mutable -> Answer {
        if (auto alive = s->alive(); !alive) return std::unexpected(alive.error());
        return op(*s);
    });
}

}  // namespace

// Read without a trip to the main thread, and still good after the window is gone: `create_window`
// sets it before any handle is given out.
const std::string& Webview::label() const noexcept { return s_->label; }
Window Webview::window() const { return Window(s_); }

std::expected<std::string, std::string> Webview::url() const {
    return with_window(s_, [](WindowState& w) -> std::expected<std::string, std::string> {
        // Null until something has been loaded. The text belongs to the web view, so it is copied
        // while still on the main thread.
        const char* uri = webkit_web_view_get_uri(w.webview);
        if (!uri) return std::unexpected(std::string("the web view has no address"));
        return std::string(uri);
    });
}

Result Webview::load_url(const std::string& url) const {
    return with_window(s_, [url](WindowState& w) -> Result {
        // Only starts the load. Success here doesn't mean that the page arrived.
        webkit_web_view_load_uri(w.webview, url.c_str());
        return {};
    });
}

namespace {

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes the promise back from the C callback, so it is freed on each path; null when nobody
    // waits.
    std::unique_ptr<std::promise<Result>> done(static_cast<std::promise<Result>*>(data));
    platform::glib::GErrorSlot error;
    // Called even without a waiter, since it is what completes the asynchronous operation.
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out());
    if (!done) return;
    done->set_value(error.failed() ? Result(std::unexpected(error.text())) : Result{});
}

}  // namespace

Result Webview::clear_all_browsing_data() const {
    // Off the main thread the caller waits until the data is gone; on it, the clearing is
    // started and completes in the loop.
    const bool wait = !on_main_thread();
    auto done = wait ? std::make_unique<std::promise<Result>>() : nullptr;
    auto finished = wait ? std::optional(done->get_future()) : std::nullopt;
    // The promise travels inside the operation. If the window is gone it is freed unused, and the
    // error returns below without a wait.
    auto started = with_window(s_, [promise = std::move(done)](WindowState& w) mutable -> Result {
        // The web views are made with the app's one context, so this clears data that its other
        // windows share. The 0 passed as time span sets no age limit.
        WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(w.webview);
        // The promise, if any, is owned by the clearing's callback from here on.
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                          promise.release());
        return {};
    });
    if (!started || !finished) return started;
    try {
        // A promise destroyed without a value makes this throw; the catch turns that into an
        // ordinary error text.
        return finished->get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string("the main loop has ended"));
    }
}

Result Webview::enable_media_settings() const {
    return with_window(s_, [](WindowState& w) -> Result {
        if (WebKitSettings* settings = webkit_web_view_get_settings(w.webview)) {
            // Only switches the features on. A page that wants the camera or microphone still
            // raises a permission request.
            webkit_settings_set_enable_webrtc(settings, TRUE);
            webkit_settings_set_enable_media_stream(settings, TRUE);
        }
        return {};
    });
}

namespace {

PermissionRequest::Kind permission_kind(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionRequest::Kind::Geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A user media request for neither device, such as screen capture, falls through to
        // `Other`.
        if (webkit_user_media_permission_is_for_audio_device(media) ||
            webkit_user_media_permission_is_for_video_device(media)) {
            return PermissionRequest::Kind::UserMedia;
        }
    }
    return PermissionRequest::Kind::Other;
}

// Decides on the spot: the handler runs on the main thread and its answer is final for this
// request. An empty handler means denial. TRUE tells WebKit that the request has been dealt with.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    const auto& handler = *static_cast<PermissionHandler*>(data);
    PermissionRequest asked;
    asked.kind = permission_kind(request);
    if (const char* uri = webkit_web_view_get_uri(view)) asked.page_url = uri;
    if (handler && handler(asked)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

Result Webview::set_permission_handler(PermissionHandler handler) const {
    return with_window(s_, [handler = std::move(handler)](WindowState& w) mutable -> Result {
        // The connection owns the heap copy of the handler and deletes it when it ends, at the
        // latest with the web view.
        g_signal_connect_data(w.webview, "permission-request", G_CALLBACK(on_permission_request),
                              new PermissionHandler(std::move(handler)),
                              [](gpointer p, GClosure*) { delete static_cast<PermissionHandler*>(p); },
                              GConnectFlags{});
        return {};
    });
}

const std::string& Window::label() const noexcept { return s_->label; }

namespace {

// A window operation with no answer.
template <class Op>
Result act(const std::shared_ptr<WindowState>& s, Op op) {
    // Success means that the toolkit was asked. The window manager may carry the change out later,
    // or not at all.
    return with_window(s, [op = std::move(op)](WindowState& w) mutable -> Result {
        op(w.window);
        return {};
    });
}

// A window query.
template <class T, class Op>
std::expected<T, std::string> query(const std::shared_ptr<WindowState>& s, Op op) {
    return with_window(s, [op = std::move(op)](WindowState& w) -> std::expected<T, std::string> { return op(w); });
}

}  // namespace

Result Window::show() const { return act(s_, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
Result Window::hide() const { return act(s_, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
Result Window::set_focus() const { return act(s_, [](GtkWindow* w) { gtk_window_present(w); }); }
Result Window::maximize() const { return act(s_, [](GtkWindow* w) { gtk_window_maximize(w); }); }
Result Window::unmaximize() const { return act(s_, [](GtkWindow* w) { gtk_window_unmaximize(w); }); }
// Takes the same way as the close button: `CloseRequested` goes out first, then the default
// handler destroys the window. The call can return before that has happened.
Result Window::close() const { return act(s_, [](GtkWindow* w) { gtk_window_close(w); }); }

Result Window::set_fullscreen(bool on) const {
    // `is_fullscreen` changes only once the window-state event arrives, so it may give the old
    // answer right after this call.
    return act(s_, [on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}

Result Window::set_decorations(bool on) const {
    return act(s_, [on](GtkWindow* w) { gtk_window_set_decorated(w, on); });
}

namespace {

Result check_size(double width, double height) {
    // NaN and infinity have no meaningful `lround`. The bound applies before rounding, so 0.6 is
    // refused although it would round to 1.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) {
        return std::unexpected(std::string("invalid window size"));
    }
    return {};
}

// Moves the window so that an inner size of width by height sits in the middle of its
// monitor's work area.
void center_window(GtkWindow* w, int width, int height) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w));
    // A window not yet realized has no surface to locate, so the primary monitor stands in, then
    // the first one; with no monitor at all the window stays put.
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                  : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // In a work area of 1920 by 1050 that starts at 0,30, a size of 800 by 600 goes to 560,255. A
    // size larger than the area gives a start outside it: a width of 2000 begins at -40.
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

Result Window::set_inner_size(double width, double height) const {
    if (auto r = check_size(width, height); !r) return r;
    return act(s_, [width, height](GtkWindow* w) {
        gtk_window_resize(w, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    });
}

// Takes the size from the caller rather than from the window, as a resize just asked for may not
// have taken effect yet. With a smallest size of 400 by 300, a request for 300 by 200 is centred
// as 400 by 300.
Result Window::center_for(double width, double height) const {
    if (auto r = check_size(width, height); !r) return r;
    return with_window(s_, [width, height](WindowState& w) -> Result {
        // Rounded as set_inner_size rounds, then held to the smallest size as the toolkit holds a resize.
        center_window(w.window, std::max(static_cast<int>(std::lround(width)), w.min_width),
                      std::max(static_cast<int>(std::lround(height)), w.min_height));
        return {};
    });
}

Result Window::on_event(WindowEventHandler handler) const {
    return with_window(s_, [handler = std::move(handler)](WindowState& w) mutable -> Result {
        // Added on the main thread, where `notify` also reads the list, so it needs no lock.
        w.event_handlers.push_back(std::move(handler));
        return {};
    });
}

std::expected<std::string, std::string> Window::title() const {
    // The title as given at creation, nuls included, not the form that `shown_title` made for the
    // toolkit.
    return query<std::string>(s_, [](WindowState& w) { return w.title; });
}

std::expected<bool, std::string> Window::is_visible() const {
    // Tells whether the window has been shown, not whether it can be seen: a minimized one still
    // counts.
    return query<bool>(s_, [](WindowState& w) { return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE; });
}

std::expected<bool, std::string> Window::is_maximized() const {
    return query<bool>(s_, [](WindowState& w) { return gtk_window_is_maximized(w.window) != FALSE; });
}

std::expected<bool, std::string> Window::is_fullscreen() const {
    return query<bool>(s_, [](WindowState& w) { return w.fullscreen; });
}

std::expected<bool, std::string> Window::is_decorated() const {
    return query<bool>(s_, [](WindowState& w) { return gtk_window_get_decorated(w.window) != FALSE; });
}

std::expected<bool, std::string> Window::is_focused() const {
    return query<bool>(s_, [](WindowState& w) { return gtk_window_is_active(w.window) != FALSE; });
}

}  // namespace platform::shell
