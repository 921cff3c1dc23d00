#include "shared-signin/device_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/os/os_error.hpp"
#include "platform/os/unique_fd.hpp"
#include "shared-signin/src/private_directory.hpp"

namespace shared_signin {
namespace {

using platform::os::UniqueFd;

constexpr std::chrono::seconds stale_age{20};
constexpr std::chrono::milliseconds retry_pause{40};
constexpr const char* lock_name = "device.lock";

std::chrono::system_clock::time_point modified_at(const struct stat& info) {
    using namespace std::chrono;
    return system_clock::time_point{duration_cast<system_clock::duration>(
        seconds{info.st_mtim.tv_sec} + nanoseconds{info.st_mtim.tv_nsec})};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a lock older than the stale age; true when the next attempt may follow at once.
// Waiters that meet the same stale file remove it one at a time (each holds an advisory
// lock on it), and only while the name still stands for that file: a waiter that saw the
// dead holder's file must not remove the file of the waiter that took over first. A link in
// the lock's place, or a file we may not read, is judged and removed as itself.
bool removed_stale_lock(const UniqueFd& dir) {
    UniqueFd fd(::openat(dir.get(), lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd) {
        if (errno == ENOENT || ::fstatat(dir.get(), lock_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!lock_is_stale(modified_at(info), std::chrono::system_clock::now())) return false;
        return ::unlinkat(dir.get(), lock_name, 0) == 0;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    if (::fstat(fd.get(), &info) != 0) return false;
    if (!lock_is_stale(modified_at(info), std::chrono::system_clock::now())) return false;
    // The open descriptor keeps the file's identity from being reused meanwhile.
    struct stat named {};
    if (::fstatat(dir.get(), lock_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, info)) return false;
    return ::unlinkat(dir.get(), lock_name, 0) == 0;
}

}  // namespace

bool lock_is_stale(std::chrono::system_clock::time_point modified,
                   std::chrono::system_clock::time_point now) noexcept {
    // A time in the future gives a negative age: never stale.
    return now - modified > stale_age;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void DeviceLock::release() noexcept {
    if (!held_) return;
    held_ = false;
    // Whatever stands at the path goes: the lock is the file's existence, not its content.
    (void)::unlink(path_.c_str());
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds timeout) {
    auto opened = open_private_directory(dir, Create::Yes);
    if (!opened) return std::unexpected(LockIo{std::move(opened.error())});
    const UniqueFd& dir_fd = *opened;

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        UniqueFd fd(::openat(dir_fd.get(), lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            (void)!::write(fd.get(), pid.data(), pid.size());  // the file's existence is the lock
            return DeviceLock(dir / lock_name);
        }
        if (errno != EEXIST) return std::unexpected(LockIo{platform::os::last_os_error_text()});
        if (removed_stale_lock(dir_fd)) continue;
        if (std::chrono::steady_clock::now() - start >= timeout) return std::unexpected(LockTimedOut{});
        std::this_thread::sleep_for(retry_pause);
    }
}

}  // namespace shared_signin
