#pragma once
// The window commands: change the calling window, open a further window, start another
// instance of the program.
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"
#include "src/main/command_result.hpp"

namespace tavlo {

// Runs in a task: window operations are carried out on the main thread by the shell.
[[nodiscard]] CommandResult tavlo_window_ctl(const platform::shell::Window& window, std::string_view op,
                                             std::optional<double> width, std::optional<double> height);
[[nodiscard]] CommandResult tavlo_open_window(const platform::shell::App& app, std::string_view url,
                                              std::optional<double> width, std::optional<double> height,
                                              const std::optional<std::string>& label,
                                              const std::optional<std::string>& title);
// Synchronous.
[[nodiscard]] CommandResult tavlo_open_app_window(std::string_view url);

// "tavlo-game" unless the filtered label ([A-Za-z0-9_-], at most 48) is not empty.
[[nodiscard]] std::string open_window_label(const std::optional<std::string>& label);
[[nodiscard]] std::string default_window_title(const std::optional<std::string>& title);

}  // namespace tavlo
