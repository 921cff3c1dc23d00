#pragma once
// The own-page test and the gate and ready commands.
#include <string_view>

#include "platform/shell/handles.hpp"
#include "src/main/command_result.hpp"

namespace tavlo {

// The calling web view's label is "main", its address is https on the panel address's host.
[[nodiscard]] bool is_own_page(const platform::shell::Webview& webview);
// The same rule over a label and an address text; an address that does not parse fails.
[[nodiscard]] bool is_own_page_address(std::string_view label, std::string_view address);

[[nodiscard]] CommandResult tavlo_gate_open(const platform::shell::Webview& webview);
[[nodiscard]] CommandResult tavlo_gate_show(const platform::shell::Webview& webview);
[[nodiscard]] CommandResult tavlo_app_ready(const platform::shell::Webview& webview);

}  // namespace tavlo
