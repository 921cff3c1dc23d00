#pragma once
// The program's access manifest and its one capability, as built-in data. Pure functions;
// any thread.
#include <span>
#include <string_view>

#include "platform/shell/acl.hpp"

namespace tavlo::config {

// The program's own commands, all thirty: the dispatcher's 27 and three that are granted but
// left unhandled.
[[nodiscard]] std::span<const std::string_view> own_commands() noexcept;

// "__app-acl__", "core" and one "core:NAME" entry per built-in plugin.
[[nodiscard]] platform::shell::AccessManifest access_manifest();

// Windows "main", "tavlo-battle-*", "private-*"; local pages and the three platform address
// patterns; "core:default" and the allow- permission of every own command.
[[nodiscard]] platform::shell::Capability shell_capability();

}  // namespace tavlo::config
