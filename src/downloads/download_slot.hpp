#pragma once
// The two pending downloads a page streams into the shell: one for the shell's own update,
// one for app-store installs. Each is its own managed-state type, registered empty by the
// set-up step and shared by the commands of any thread behind its own lock.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tavlo {

struct DownloadSlot {
    std::optional<std::filesystem::path> path;  // the temporary file, none when idle
    std::uint64_t total = 0;                    // announced size; 0 means unknown
    std::uint64_t received = 0;                 // bytes appended since the last begin
};

// A slot with its lock; the tag keeps the two slots apart as managed-state types.
template <class Tag>
struct LockedSlot {
    std::mutex lock;    // guards `slot`
    DownloadSlot slot;
};

using UpdateSlot = LockedSlot<struct UpdateSlotTag>;
using MorvikSlot = LockedSlot<struct MorvikSlotTag>;

}  // namespace tavlo
