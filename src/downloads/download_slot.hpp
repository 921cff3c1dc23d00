#pragma once
// The two pending downloads a page streams into the shell: one for the shell's own update,
// one for app-store installs. Each is its own managed-state type, registered empty by the
// set-up step and shared by the commands of any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavlo {

inline constexpr std::string_view no_download_in_progress = "no download in progress";

// What a slot holds.
struct DownloadState {
    std::optional<std::filesystem::path> path;  // the temporary file, none when idle
    std::uint64_t total = 0;                    // announced size; 0 means unknown
    std::uint64_t received = 0;                 // bytes appended since the last begin
};

// A slot's counters after a chunk was appended.
struct ChunkOutcome {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

// One pending download and its lock: every method takes the lock, so no caller sees the
// state and the lock apart. Any thread.
class DownloadSlot {
public:
    DownloadSlot() = default;
    explicit DownloadSlot(DownloadState state) : state_(std::move(state)) {}

    // A new download into `file` with the announced size (0: unknown). The old file stays:
    // only its path leaves the slot.
    void begin(std::filesystem::path file, std::uint64_t total);
    // Appends the bytes to the pending file and counts them; "no download in progress"
    // without one, the OS error text when the append fails (nothing is counted then).
    [[nodiscard]] std::expected<ChunkOutcome, std::string> append(std::span<const unsigned char> bytes);
    // Takes the pending file out with its counters; the counters stay until the next begin.
    [[nodiscard]] DownloadState take();
    // Empties the slot; answers the file it held, if any.
    std::optional<std::filesystem::path> clear();
    // A copy of what the slot holds.
    [[nodiscard]] DownloadState state() const;

private:
    mutable std::mutex mutex_;
    DownloadState state_;
};

// The tag keeps the two slots apart as managed-state types.
template <class Tag>
class TaggedSlot : public DownloadSlot {
public:
    using DownloadSlot::DownloadSlot;
};

using UpdateSlot = TaggedSlot<struct UpdateSlotTag>;
using MorvikSlot = TaggedSlot<struct MorvikSlotTag>;

}  // namespace tavlo
