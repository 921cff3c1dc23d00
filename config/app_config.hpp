#pragma once
// The program's built-in configuration record. Pure functions; any thread.
#include <expected>
#include <string>

#include "platform/shell/config.hpp"

namespace tavlo::config {

// The asset table compiled into the program: "/index.html", the placeholder page.
[[nodiscard]] platform::shell::AssetTable embedded_assets();

// The whole record: identity, placeholder front end, icon, security, access part.
[[nodiscard]] platform::shell::ShellConfig make_app_config(platform::shell::AssetTable assets);

// "1.0.0" and the like: three dot-separated decimal numbers, then optional "-pre" and "+build".
[[nodiscard]] std::expected<platform::shell::SemanticVersion, std::string> parse_semantic_version(
    std::string_view text);

}  // namespace tavlo::config
