#pragma once
// What a command body answers: JSON text on success, the failure text otherwise.
#include <expected>
#include <string>

namespace tavlo {

using CommandResult = std::expected<std::string, std::string>;

inline CommandResult json_null() { return std::string("null"); }

}  // namespace tavlo
