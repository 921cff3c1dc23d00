#pragma once
// The shell's own update: checks the file the update slot streamed in, starts the installer
// as a child that outlives the shell, and ends the shell 0.9 s later from a thread of its
// own. The command runs on the main thread; the update slot is only read, under its lock.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/handles.hpp"
#include "src/command/command_result.hpp"
#include "src/downloads/download_slot.hpp"

namespace tavlo {

inline constexpr std::string_view update_incomplete_download = "incomplete download";
inline constexpr std::string_view update_size_mismatch = "size mismatch";
inline constexpr std::string_view failed_to_start_installer = "Failed to start installer: ";
inline constexpr std::string_view installer_opener = "xdg-open";
inline constexpr std::chrono::milliseconds update_exit_delay{900};

// How an installer is started, chosen by its file name's suffix (ASCII case ignored).
struct InstallerLaunch {
    std::string program;             // the installer itself, or the opener found on PATH
    std::vector<std::string> args;   // the installer's path is always one whole argument
    bool make_executable = false;    // an AppImage gets mode 0755 first
    friend bool operator==(const InstallerLaunch&, const InstallerLaunch&) = default;
};
[[nodiscard]] InstallerLaunch installer_launch(const std::filesystem::path& installer);

// Checks the pending update (whole, and still the private file the slot's begin made) and
// starts its installer without waiting; answers the path as JSON text. Leaves the slot and
// the file as they are whatever the outcome.
[[nodiscard]] CommandResult start_update_installer(UpdateSlot& slot);

// The exit thread's body: sleeps `update_exit_delay`, then asks the shell to end with
// status 0. When the main loop is already gone the process has ended with it.
void exit_after_update(platform::shell::App app);

// Command body: starts the installer, then the detached exit thread.
[[nodiscard]] CommandResult tavlo_update_install(const platform::shell::App& app, UpdateSlot& slot);

}  // namespace tavlo
