#include "src/downloads/download_slot.hpp"

#include <utility>

#include "src/downloads/download_file.hpp"

namespace tavlo {

void DownloadSlot::begin(std::filesystem::path file, std::uint64_t total) {
    std::scoped_lock held(mutex_);
    state_ = {std::move(file), total, 0};
}

std::expected<ChunkOutcome, std::string> DownloadSlot::append(std::span<const unsigned char> bytes) {
    // Held across the write, so two chunks never interleave in the file.
    std::scoped_lock held(mutex_);
    if (!state_.path) return std::unexpected(std::string(no_download_in_progress));
    if (auto appended = append_to_download(*state_.path, bytes); !appended)
        return std::unexpected(std::move(appended.error()));
    state_.received += bytes.size();
    return ChunkOutcome{state_.received, state_.total};
}

DownloadState DownloadSlot::take() {
    std::scoped_lock held(mutex_);
    return {std::exchange(state_.path, std::nullopt), state_.total, state_.received};
}

std::optional<std::filesystem::path> DownloadSlot::clear() {
    std::scoped_lock held(mutex_);
    return std::exchange(state_, {}).path;
}

DownloadState DownloadSlot::state() const {
    std::scoped_lock held(mutex_);
    return state_;
}

}  // namespace tavlo
