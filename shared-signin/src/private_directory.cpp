#include "shared-signin/src/private_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/os/os_error.hpp"

namespace shared_signin {

using platform::os::UniqueFd;

std::expected<UniqueFd, std::string> open_private_directory(const std::filesystem::path& dir, Create create,
                                                            uid_t owner) {
    using platform::os::last_os_error_text;
    if (create == Create::Yes) {
        if (dir.has_parent_path()) {
            std::error_code error;
            std::filesystem::create_directories(dir.parent_path(), error);
            if (error) return std::unexpected(platform::os::os_error_text(error.value()));
        }
        // Made private at once: a mode changed after creation leaves a moment to plant files.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error_text());
    }
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_os_error_text());
    // Another user's directory lets them swap or hold its files, whatever its mode.
    if (info.st_uid != owner) return std::unexpected(platform::os::os_error_text(EACCES));
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return std::unexpected(last_os_error_text());
    return fd;
}

}  // namespace shared_signin
