#pragma once
// The device lock "device.lock" in the sign-in directory: exists while one program may
// change the shared record. Stale after 20 s; waited for in 40 ms steps.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

namespace shared_signin {

struct LockTimedOut {};
struct LockIo {
    std::string text;
};
using LockError = std::variant<LockTimedOut, LockIo>;

// Guard of a taken lock: owns the lock file's path and removes the file once, when released
// or destroyed. Move-only; any thread.
class DeviceLock {
public:
    explicit DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { release(); }

    void release() noexcept;
    [[nodiscard]] bool held() const noexcept { return held_; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    bool held_ = false;
};

// The stale rule: a lock file last modified more than 20 s before now (system time) may be
// taken over; exactly 20 s, or a time in the future, may not.
[[nodiscard]] bool lock_is_stale(std::chrono::system_clock::time_point modified,
                                 std::chrono::system_clock::time_point now) noexcept;

// Creates the directory (mode 0700; one that is a link or not this user's is an Io error),
// then the lock file exclusively, retrying every 40 ms until `timeout` has passed on the
// monotonic clock; a stale file is removed at once.
[[nodiscard]] std::expected<DeviceLock, LockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::nanoseconds timeout);

}  // namespace shared_signin
