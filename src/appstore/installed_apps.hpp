#pragma once
// The installed AppImages of the "Applications" folder in the user's home: the folder, the
// list the app-store page shows, and starting one of them. The list is built on the
// runtime's blocking pool; the launch runs on the thread that delivers calls.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/request.hpp"
#include "src/command/command_result.hpp"

namespace tavlo {

inline constexpr std::string_view not_a_tavlo_program = "not a Tavlo program";
inline constexpr std::string_view not_installed = "not installed";
// What a command answers when the runtime drops its blocking work without a result.
inline constexpr std::string_view blocking_task_cancelled = "blocking task cancelled";

// "HOME" joined with "Applications"; none when "HOME" is unset or not UTF-8 (an empty value
// gives a folder relative to the working directory).
[[nodiscard]] std::optional<std::filesystem::path> applications_folder();

// The parts of one list entry that come from its file name.
[[nodiscard]] std::string_view installed_app_name(std::string_view file_name) noexcept;
[[nodiscard]] std::string_view installed_app_version(std::string_view file_name) noexcept;

// The JSON array of {"key", "location", "name", "version"} for the AppImages of the folder,
// in directory order; empty when there is no folder. Never fails.
[[nodiscard]] std::string morvik_installed_scan_blocking();
void tavlo_morvik_installed(platform::shell::Reply reply, platform::runtime::Runtime& runtime);

// Starts a program by its path, not waited for: any path that holds the product word (an
// AppImage of the Applications folder, a program a Debian package put under /usr or /opt),
// except a file inside the shell's own download folders, which is "not installed".
[[nodiscard]] CommandResult tavlo_morvik_launch(std::string_view path);

}  // namespace tavlo
