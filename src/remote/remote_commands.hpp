#pragma once
// The remote-desktop engine commands. They act only in a build whose panel address is the
// remote-desktop app's page; in any other build each answers "not the remote-desktop app"
// and runs nothing. Stateless; run as tasks on the runtime's worker threads, which they hold
// while a child runs.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/command/command_result.hpp"

namespace tavlo {

inline constexpr std::string_view not_the_remote_desktop_app = "not the remote-desktop app";
inline constexpr std::string_view engine_not_installed_text = "engine not installed";
inline constexpr std::string_view bad_password = "bad password";

// True when the panel address holds "/app/remote-desktop" (bytes, anywhere).
[[nodiscard]] bool remote_desktop_gate(std::string_view panel_address) noexcept;
// The gate for this build's own panel address.
[[nodiscard]] bool remote_desktop_gate() noexcept;

// Where the engine is looked for, in order: beside the program ("engine/"), /opt, /usr/bin.
[[nodiscard]] std::vector<std::filesystem::path> engine_locations();
// The first location that names a regular file (links followed), or nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_engine(std::span<const std::filesystem::path> locations);
[[nodiscard]] std::optional<std::filesystem::path> find_engine();
[[nodiscard]] std::string engine_not_installed();

// Runs the engine with one argument and "APPDIR" set to its folder; answers its standard
// output, invalid UTF-8 replaced and trimmed of white space. The exit status is not read.
[[nodiscard]] std::expected<std::string, std::string> run_engine(const std::filesystem::path& engine,
                                                                 std::string_view argument);

// The information object from the engine's output: its first line that starts with "{",
// with "installed" true and "id" null unless "service" is true.
[[nodiscard]] std::string engine_info_from_output(std::string_view output);

// At least 8 characters, at most 128 bytes, no quote of either kind.
[[nodiscard]] bool acceptable_password(std::string_view password) noexcept;

// What the commands do once the gate has passed.
[[nodiscard]] CommandResult engine_info(std::span<const std::filesystem::path> locations);
[[nodiscard]] CommandResult start_engine_service();
[[nodiscard]] CommandResult make_new_engine_password(std::span<const std::filesystem::path> locations);
[[nodiscard]] CommandResult set_engine_password(std::span<const std::filesystem::path> locations,
                                                const std::string& password);

// The commands.
[[nodiscard]] CommandResult tavlo_rd_info();
[[nodiscard]] CommandResult tavlo_rd_start();
[[nodiscard]] CommandResult tavlo_rd_new_password();
[[nodiscard]] CommandResult tavlo_rd_set_password(const std::string& password);

}  // namespace tavlo
