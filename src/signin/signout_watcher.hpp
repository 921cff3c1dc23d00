#pragma once
// Follows a sign-out made anywhere on the desktop session: when the signed-out marker is
// newer than this process's last signed-out time, the main web view loses all its website
// data and goes to the start address. Two triggers: a watcher thread every 1.5 s and the
// main window gaining focus.
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"

namespace tavlo {

// What each trigger owns: its own handle of the main window and copy of the start address.
struct SignoutCapture {
    platform::shell::Window window;
    std::string start_address;
};

// Any thread but the main one when the shell must hand work over and wait (the watcher), or
// the main thread itself (the focus check). True while the web view can still be reached.
[[nodiscard]] bool check_signed_out_elsewhere(const platform::shell::Webview& webview,
                                              std::string_view start_address);

// The watcher thread's body: sleep 1.5 s, check, until a check answers false.
void signout_watcher_body(SignoutCapture capture);

// The main window's event handler (main thread): a focus gain runs the check.
void on_window_event(const SignoutCapture& capture, platform::shell::WindowEvent event);

// The set-up step's last part, for when the shared sign-in is on: installs on_window_event
// on the main window (a failure is ignored), then starts the watcher thread, never joined.
// A thread that cannot be started ends the process with "failed to spawn thread".
void start_signout_watchers(const platform::shell::Window& main_window, std::string_view start_address);

}  // namespace tavlo
