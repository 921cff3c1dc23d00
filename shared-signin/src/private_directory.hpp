#pragma once
// The sign-in directory may lie in a shared temporary directory under a name anyone can
// work out, so it is used only when it is a real directory of this user alone.
#include <sys/types.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>

#include "platform/os/unique_fd.hpp"

namespace shared_signin {

enum class Create : bool { No, Yes };

// Opens `dir` without following a link in its place. With Create::Yes a missing directory
// is made with mode 0700 (its missing parents as usual). It must be owned by `owner` (EACCES
// otherwise) and is set to mode 0700. The error is the operating system's text.
[[nodiscard]] std::expected<platform::os::UniqueFd, std::string> open_private_directory(const std::filesystem::path& dir,
                                                                          Create create,
                                                                          uid_t owner = ::geteuid());

}  // namespace shared_signin
