#pragma once
// The per-user sign-in directory shared by the platform's programs, its signed-out marker
// and this process's last signed-out time.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace shared_signin {

// TAVLO_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or TMPDIR, or /tmp)
// joined with "tavlo-signin-" and the 8-hex-digit hash of HOME.
[[nodiscard]] std::filesystem::path signin_dir();

// The marker and the lock are used only in a real directory of this user (set to mode
// 0700), never through a link.

// The marker "signed-out-at": a signed decimal; 0 when missing or unreadable.
[[nodiscard]] std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// Writes max(now_ms, old + 1); failures are silent. Call while holding the device lock.
void write_signed_out_at(const std::filesystem::path& dir);

// The newest marker value this process has acted on; 0 at start. Exchange with seq_cst.
[[nodiscard]] std::atomic<std::int64_t>& last_signed_out_time() noexcept;

}  // namespace shared_signin
