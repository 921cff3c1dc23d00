#pragma once
// The own-page test and the gate and ready commands.
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"
#include "src/command/command_result.hpp"

namespace tavlo {

// The label of the main window, the only one whose page can be the own page.
inline constexpr std::string_view main_label = "main";

// Who made a call, as the own-page test sees it: the calling web view (with its window) and
// the own address of the calling frame, which may be a frame inside the web view's page.
struct Caller {
    platform::shell::Webview webview;
    std::string frame_address;
};

// The calling web view's label is "main", and both its address and the calling frame's are
// https on the panel address's host.
[[nodiscard]] bool is_own_page(const Caller& caller);
// The same rule over a label and an address text; an address that does not parse fails.
[[nodiscard]] bool is_own_page_address(std::string_view label, std::string_view address);

[[nodiscard]] CommandResult tavlo_gate_open(const Caller& caller);
[[nodiscard]] CommandResult tavlo_gate_show(const Caller& caller);
[[nodiscard]] CommandResult tavlo_app_ready(const Caller& caller);

}  // namespace tavlo
