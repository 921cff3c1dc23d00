/*
 * Starts one private X server with a window manager for the test process, then reads and steers
 * client windows on it over plain Xlib. Startup runs in order: Xvfb reports its display number,
 * openbox is started on that display, and the display is handed out only once openbox has
 * announced itself. Each reading or request opens a short connection of its own by display name,
 * so no Xlib connection is kept between calls. Window data comes from properties fetched raw and
 * then decoded as numbers or text, and requests to the manager go out as messages to the root
 * window.
 */
#include "tests/e2e/harness/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/e2e/harness/sandbox_env.hpp"

namespace e2e {
namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// Memory that Xlib returns must go back through XFree, not delete or free, so property data and
// atom names are both held with this deleter.
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) XFree(data);
    }
};

// One property of a window, as raw items; empty when the window lacks it.
struct Property {
    // These defaults, with no data, make long_items and text_of return empty, so callers need no
    // separate check for a missing property or a failed read.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

Property read_property(Display* display, Window window, const char* name) {
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 20 reads up to 4 MiB from the start. The False after
    // it leaves the property on the window.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, AnyPropertyType,
                           &property.type, &property.format, &property.count, &after, &data) == Success) {
        property.data.reset(data);
    }
    return property;
}

std::vector<unsigned long> long_items(const Property& property) {
    // The format guards the pointer arithmetic below: count is a number of items, and stepping
    // over 8-bit data in longs would run far past its end.
    if (property.format != 32 || !property.data) return {};
    // Format 32 items arrive as C longs whatever their size on the wire.
    const auto* items = reinterpret_cast<const unsigned long*>(property.data.get());
    return {items, items + property.count};
}

std::string text_of(const Property& property) {
    if (property.format != 8 || !property.data) return {};
    return {reinterpret_cast<const char*>(property.data.get()), property.count};
}

// Null when the display cannot be opened; callers test for it before making any Xlib call.
DisplayPtr open_display(const std::string& name) { return DisplayPtr(XOpenDisplay(name.c_str())); }

// A client window can be destroyed between the list and the queries about it; Xlib's own
// handler would end the test process for that. Errors are counted here instead, and a window
// that caused one is left out.
std::atomic<unsigned> g_x_errors{0};
int count_x_error(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

std::vector<std::string> inherited_env() {
    std::vector<std::string> env;
    if (const char* path = std::getenv("PATH"); path != nullptr) env.push_back(std::string("PATH=") + path);
    return env;
}

// The message names `window` but is sent to the root with both substructure masks, which is where
// a window manager listens for such requests. Nothing waits for the manager to act, so a test has
// to poll for the effect, for example with wait_window.
void send_root_message(const std::string& display_name, unsigned long window, const char* type, long l0, long l1,
                       long l2) {
    const DisplayPtr display = open_display(display_name);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = 2;  // as a pager would ask: the manager does not second-guess it
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.get());
}

}  // namespace

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

bool WindowInfo::has_state(std::string_view name) const { return std::ranges::find(states, name) != states.end(); }

// The lock is held for the whole start, so a second caller waits and gets the same display. The
// first failure is kept and returned to later calls at once, without another attempt. `instance`
// is set last, so a half-started display is never handed out.
std::expected<XDisplay*, std::string> XDisplay::shared() {
    static std::mutex mutex;
    static std::unique_ptr<XDisplay> instance;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (instance) return instance.get();
    if (!failure.empty()) return std::unexpected(failure);
    const SandboxPaths* paths = sandbox_paths();
    if (paths == nullptr) return std::unexpected(failure = "not inside the e2e sandbox");

    std::unique_ptr<XDisplay> display(new XDisplay());
    const std::string size = std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    // With -displayfd 1 Xvfb picks a free display number and writes it with a newline to its
    // standard output. -noreset matters because connections here come and go: without it the
    // server would reset when its last client leaves.
    auto server = SpawnedProcess::spawn(
        {{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", size}, inherited_env(), {}});
    if (!server) return std::unexpected(failure = "Xvfb: " + server.error());
    const auto end = server->wait_out("\n");
    if (!end) return std::unexpected(failure = "Xvfb did not start: " + server->err());
    // Drops the newline: for the output "99\n" an end of 3 keeps two characters and gives ":99".
    // This has to be read before the server is moved from below.
    display->name_ = ":" + server->out().substr(0, *end - 1);
    display->server_.emplace(std::move(*server));

    // HOME and XDG_CONFIG_HOME both point into the work directory, so openbox does not pick up the
    // settings of the user running the tests.
    const std::string wm_home = paths->work + "/openbox-home";
    std::filesystem::create_directories(wm_home);
    auto wm_env = inherited_env();
    wm_env.push_back("DISPLAY=" + display->name_);
    wm_env.push_back("HOME=" + wm_home);
    wm_env.push_back("XDG_CONFIG_HOME=" + wm_home + "/.config");
    auto manager = SpawnedProcess::spawn({{"openbox", "--sm-disable"}, wm_env, {}});
    if (!manager) return std::unexpected(failure = "openbox: " + manager.error());
    display->manager_.emplace(std::move(*manager));

    // The manager is ready once it announces itself on the root window.
    const DisplayPtr x = open_display(display->name_);
    if (!x) return std::unexpected(failure = "cannot open the display " + display->name_);
    const auto deadline = Clock::now() + wait_limit;
    while (long_items(read_property(x.get(), DefaultRootWindow(x.get()), "_NET_SUPPORTING_WM_CHECK")).empty()) {
        if (Clock::now() >= deadline) return std::unexpected(failure = "openbox did not start: " + display->manager_->err());
        pause_briefly();
    }
    instance = std::move(display);
    return instance.get();
}

// Takes a fresh snapshot on each call. An unreachable display gives an empty list, the same answer
// as a display without windows.
std::vector<WindowInfo> XDisplay::client_windows() const {
    std::vector<WindowInfo> windows;
    const DisplayPtr display = open_display(name_);
    if (!display) return windows;
    Display* x = display.get();
    // Xlib keeps one error handler for the whole process, not one per connection, so this stays in
    // force after the call.
    XSetErrorHandler(count_x_error);
    for (const unsigned long id : long_items(read_property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST"))) {
        const unsigned errors = g_x_errors;
        WindowInfo info;
        info.id = id;
        // A window without this property keeps pid 0, so windows_of leaves it out for any real
        // process.
        if (const auto pid = long_items(read_property(x, id, "_NET_WM_PID")); !pid.empty()) {
            info.pid = static_cast<long>(pid.front());
        }
        info.title = text_of(read_property(x, id, "_NET_WM_NAME"));
        if (info.title.empty()) info.title = text_of(read_property(x, id, "WM_NAME"));
        for (const unsigned long atom : long_items(read_property(x, id, "_NET_WM_STATE"))) {
            std::unique_ptr<char, XFreeDeleter> atom_name(XGetAtomName(x, atom));
            if (atom_name) info.states.emplace_back(atom_name.get());
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, id, &attributes) != 0) {
            info.width = attributes.width;
            info.height = attributes.height;
            info.viewable = attributes.map_state == IsViewable;
            Window child = 0;
            // The position in the attributes is relative to the parent, which is the manager's
            // frame once the window is reparented. Translating the point 0,0 to the root gives the
            // place on the screen.
            XTranslateCoordinates(x, id, DefaultRootWindow(x), 0, 0, &info.x, &info.y, &child);
        }
        // The four extents come as left, right, top, bottom, hence index 2 for the top.
        if (const auto extents = long_items(read_property(x, id, "_NET_FRAME_EXTENTS")); extents.size() == 4) {
            info.frame_left = static_cast<int>(extents[0]);
            info.frame_top = static_cast<int>(extents[2]);
        }
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(x, id, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
            info.min_width = hints.min_width;
            info.min_height = hints.min_height;
        }
        // Forces the server to work through everything sent for this window, so its errors are
        // counted before the comparison and not charged to the next window.
        XSync(x, False);
        if (g_x_errors != errors) continue;  // gone meanwhile
        windows.push_back(std::move(info));
    }
    return windows;
}

std::vector<WindowInfo> XDisplay::windows_of(long pid) const {
    auto windows = client_windows();
    std::erase_if(windows, [pid](const WindowInfo& window) { return window.pid != pid; });
    return windows;
}

// Reads the windows anew, so the text can differ from the reading that failed a test. With no
// windows it ends at the colon.
std::string XDisplay::describe(long pid) const {
    std::string text = "windows of pid " + std::to_string(pid) + ":";
    for (const auto& window : windows_of(pid)) {
        text += "\n  '" + window.title + "' " + std::to_string(window.width) + "x" + std::to_string(window.height) +
                " at " + std::to_string(window.x) + "," + std::to_string(window.y) +
                (window.viewable ? " viewable" : " not viewable") + " min " + std::to_string(window.min_width) + "x" +
                std::to_string(window.min_height) + " states:";
        for (const auto& state : window.states) text += " " + state;
    }
    return text;
}

void XDisplay::set_maximized(unsigned long window, bool maximized) const {
    const DisplayPtr display = open_display(name_);
    if (!display) return;
    const long vertical = static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_MAXIMIZED_VERT", False));
    const long horizontal = static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    // In this message 1 adds and 0 removes. Both directions travel in one request, so the manager
    // changes them together.
    send_root_message(name_, window, "_NET_WM_STATE", maximized ? 1 : 0, vertical, horizontal);
}

void XDisplay::activate(unsigned long window) const {
    // Here the sender's kind comes first: 2 stands for a pager. The zeros mean no timestamp and no
    // currently active window.
    send_root_message(name_, window, "_NET_ACTIVE_WINDOW", 2, 0, 0);
}

}  // namespace e2e
