#pragma once
// The app-store install: takes the finished download out of the app-store slot, then copies
// an AppImage into the Applications folder or hands a Debian package to the package tool
// through the elevation tool. The command is a task; its blocking half runs on the
// runtime's blocking pool.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/request.hpp"
#include "src/command/command_result.hpp"
#include "src/downloads/download_slot.hpp"

namespace tavlo {

inline constexpr std::string_view morvik_incomplete_download = "incomplete download";
inline constexpr std::string_view morvik_unknown_package_kind = "unknown package kind";
inline constexpr std::string_view morvik_no_home = "no home";
inline constexpr std::string_view morvik_bad_name = "bad name";

// Empties the slot and answers its file when the download is complete (size non-zero, equal
// to received, and to total when one was announced); an incomplete file is removed.
[[nodiscard]] std::expected<std::filesystem::path, std::string> take_finished_download(MorvikSlot& slot);

// Installs the file: the `InstallResult` JSON ({"exit": 0, "path": ...} for an AppImage,
// {"exit": status} for a Debian package, -1 when a signal ended the package tool).
[[nodiscard]] CommandResult morvik_install_blocking(const std::filesystem::path& file, std::string_view kind);

void tavlo_morvik_install(platform::shell::Reply reply, MorvikSlot& slot, const std::optional<std::string>& kind,
                          platform::runtime::Runtime& runtime);

}  // namespace tavlo
