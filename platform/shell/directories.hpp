#pragma once
// The usual folders of the desktop session for the path plugin: the XDG base directories
// (a variable counts when it holds an absolute path, else the XDG default under the home
// folder), the user directories of "user-dirs.dirs" in the config folder (else "Documents"
// and so on under the home folder), and the program's own folders under its identifier.
// Reads the environment and that file at each call; not while another thread changes the
// environment.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace platform::shell {

// The folder of `kind` (a word of directory_kinds()), without a trailing "/". Fails with
// a text for an unknown kind, a kind with no folder here, or no home folder.
[[nodiscard]] std::expected<std::string, std::string> resolve_directory(std::string_view kind,
                                                                        std::string_view identifier);

// Every kind word, in table order.
[[nodiscard]] std::span<const std::string_view> directory_kinds();

}  // namespace platform::shell
