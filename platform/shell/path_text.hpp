#pragma once
// The text rules of a POSIX path, for the path plugin. Paths are bytes: only "/" and "."
// mean anything, so UTF-8 names pass through whole. Runs of "/" count as one; a leading "/"
// makes a path absolute (also "//", which is "/" here). Pure functions, any thread.
#include <span>
#include <string>
#include <string_view>

namespace platform::shell {

// The last name, trailing slashes ignored; "" for "" and for the root. With `ext`, that
// ending is cut off unless it is the whole name.
[[nodiscard]] std::string path_basename(std::string_view path, std::string_view ext = {});
// All but the last name, without its trailing slashes; "." when nothing is left of a
// relative path, "/" of an absolute one.
[[nodiscard]] std::string path_dirname(std::string_view path);
// The last name's ending from its last ".", "" when it has none. Leading dots mark a hidden
// name and never start the ending: ".profile" has none, "a." has ".".
[[nodiscard]] std::string path_extname(std::string_view path);
[[nodiscard]] bool path_is_absolute(std::string_view path);
// Runs of "/" as one, no "." names, ".." takes the name before it away (at the root it is
// dropped; a relative path keeps its leading ".."). One trailing "/" stays. "" gives ".".
[[nodiscard]] std::string path_normalize(std::string_view path);
// The non-empty parts joined by "/", normalized; "." when there is none.
[[nodiscard]] std::string path_join(std::span<const std::string> parts);
// The parts from the right up to the first absolute one, in front of them `cwd` (absolute)
// when none is; normalized, without a trailing "/".
[[nodiscard]] std::string path_resolve(std::span<const std::string> parts, std::string_view cwd);

}  // namespace platform::shell
