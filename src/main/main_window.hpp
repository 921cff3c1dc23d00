#pragma once
// The set-up step: registers the download slots, decides the main window's address (with
// the start-up sign-in when the shared sign-in is on), opens the main window with the page
// script, hooks its web view (media, permission requests) and, with the shared sign-in on,
// starts following sign-outs. Main thread, once, when the main loop starts.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"

namespace tavlo {

// True when the text begins with "http", in any letter case (so a start address whose scheme
// the user wrote in capitals is loaded like the others).
[[nodiscard]] bool begins_with_http(std::string_view address) noexcept;

// The main window's settings for the window address; fails with "invalid start address: "
// and the parser's error name when an address beginning with "http" does not parse.
[[nodiscard]] std::expected<platform::shell::WindowOptions, std::string> main_window_options(
    std::string_view window_address, std::string title, std::string init_script);

// The host of the start address in the parser's form, when it begins with "http" and parses
// with a host.
[[nodiscard]] std::optional<std::string> permission_host(std::string_view start_address);

// Allows geolocation and camera or microphone only to pages on the permission host.
[[nodiscard]] bool on_permission_request(const platform::shell::PermissionRequest& request,
                                         const std::optional<std::string>& permission_host);

[[nodiscard]] platform::shell::Result setup_main_window(platform::shell::App app, std::string title,
                                                        std::string start_address);

}  // namespace tavlo
