#include "src/downloads/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/os/os_error.hpp"
#include "platform/os/unique_fd.hpp"
#include "platform/os/write_all.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using platform::os::UniqueFd;
using platform::os::last_os_error_text;

std::unexpected<std::string> os_failure() { return std::unexpected(last_os_error_text()); }

// Opens `dir` as this user's own directory: made with mode 0700 when missing; one that
// exists must be a real directory of this user, and loses any group or other access.
std::expected<UniqueFd, std::string> open_private_directory(const fs::path& dir) {
    if (dir.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dir.parent_path(), ec);
        if (ec) return std::unexpected(platform::os::os_error_text(ec.value()));
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_failure();
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return os_failure();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_failure();
    // Another user's directory could have its files swapped under us.
    if (st.st_uid != ::geteuid()) return std::unexpected(platform::os::os_error_text(EACCES));
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return os_failure();
    return fd;
}

}  // namespace

fs::path download_directory(std::string_view folder) {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / folder;
}

std::expected<void, std::string> create_empty_download(const fs::path& dir, std::string_view name) {
    auto dir_fd = open_private_directory(dir);
    if (!dir_fd) return std::unexpected(std::move(dir_fd.error()));
    const std::string file(name);
    if (::unlinkat(dir_fd->get(), file.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
    UniqueFd fd(::openat(dir_fd->get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return os_failure();
    return {};
}

std::expected<void, std::string> append_to_download(const fs::path& file, std::span<const unsigned char> bytes) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return os_failure();
    return platform::os::write_all(fd.get(), std::as_bytes(bytes));
}

}  // namespace tavlo
