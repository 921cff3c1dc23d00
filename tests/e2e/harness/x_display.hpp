#pragma once
// An X display for the tests of one process: Xvfb with openbox as window manager (window
// state needs one), and what a test reads of the program's windows through the window
// manager's properties. Started on first use and kept until the process ends; tests run one
// after another inside a process, and each stops its program, so no window outlives its test.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/shared_support.hpp"

namespace e2e {

struct WindowInfo {
    unsigned long id = 0;
    long pid = 0;                     // _NET_WM_PID
    std::string title;                // _NET_WM_NAME (UTF-8)
    std::vector<std::string> states;  // _NET_WM_STATE atom names
    int width = 0;                    // the client area, without the manager's frame
    int height = 0;
    int x = 0;                        // the client area's top left on the screen
    int y = 0;
    int frame_left = 0;               // _NET_FRAME_EXTENTS: the manager's frame around it
    int frame_top = 0;
    bool viewable = false;            // mapped and shown
    int min_width = 0;                // WM_NORMAL_HINTS, 0 when none
    int min_height = 0;

    [[nodiscard]] bool has_state(std::string_view name) const;
};

class XDisplay {
public:
    // The process's display; starts Xvfb and openbox on first call.
    [[nodiscard]] static std::expected<XDisplay*, std::string> shared();

    [[nodiscard]] const std::string& name() const { return name_; }  // ":N"

    // The managed top-level windows (_NET_CLIENT_LIST).
    [[nodiscard]] std::vector<WindowInfo> client_windows() const;
    [[nodiscard]] std::vector<WindowInfo> windows_of(long pid) const;
    // The windows of `pid` as text, for failure messages.
    [[nodiscard]] std::string describe(long pid) const;
    // Waits until a window of `pid` satisfies `match`; answers its last reading.
    template <class Match>
    [[nodiscard]] std::optional<WindowInfo> wait_window(long pid, Match match, Clock::duration limit = wait_limit) const;

    // Asks the window manager to add or remove maximised (both directions).
    void set_maximized(unsigned long window, bool maximized) const;
    // Asks the window manager to give the window the focus.
    void activate(unsigned long window) const;

    // The screen's size; the maximised window fills it less the manager's frame.
    static constexpr int screen_width = 1920;
    static constexpr int screen_height = 1200;

private:
    XDisplay() = default;
    std::string name_;
    std::optional<SpawnedProcess> server_;
    std::optional<SpawnedProcess> manager_;
};

void pause_briefly();

template <class Match>
std::optional<WindowInfo> XDisplay::wait_window(long pid, Match match, Clock::duration limit) const {
    const auto deadline = Clock::now() + limit;
    std::optional<WindowInfo> last;
    while (true) {
        for (auto& window : windows_of(pid)) {
            if (match(window)) return window;
            last = window;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        pause_briefly();
    }
}

}  // namespace e2e
