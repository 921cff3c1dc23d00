#pragma once
// The window commands: change the calling window, open a further window, start another
// instance of the program.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"
#include "platform/url/url.hpp"
#include "src/command/command_result.hpp"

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

// The two open commands word their address refusals differently.
enum class OpenCommand { Window, AppWindow };
// "url" parsed when it is https on the panel address's host; else the command's refusal.
[[nodiscard]] std::expected<platform::url::Url, std::string> check_open_address(OpenCommand command,
                                                                                std::string_view url);

struct InnerSize {
    double width = 0, height = 0;
    bool operator==(const InnerSize&) const = default;
};
// Defaulted, then raised to the lower limit, then lowered to the upper limit.
[[nodiscard]] InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height) noexcept;
[[nodiscard]] InnerSize open_window_size(std::optional<double> width, std::optional<double> height) noexcept;

// True for the operation words of `tavlo_window_ctl` (exact, case-sensitive).
[[nodiscard]] bool is_window_op(std::string_view op) noexcept;

}  // namespace tavlo
