#pragma once
// The download commands: begin (name check, empty file), chunk (Base64 decode and append),
// the update's progress event and the app-store cancel. Synchronous commands, run on the
// thread that delivers calls; each slot takes its own lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/handles.hpp"
#include "src/command/command_result.hpp"
#include "src/downloads/download_slot.hpp"

namespace tavlo {

inline constexpr std::string_view bad_installer_name = "bad installer name";
inline constexpr std::string_view unsupported_installer_kind = "unsupported installer kind";
inline constexpr std::string_view update_progress_event = "tavlo://update-progress";
inline constexpr std::string_view morvik_download_folder = "tavlo-morvik";
inline constexpr std::string_view update_download_folder = "tavlo-update";

// The installer's file name: last path component, only [A-Za-z0-9._-] kept, dots trimmed at
// both ends, 1 to 128 bytes, ending in ".exe", ".msi", ".appimage" or ".deb" (any case).
// The result can hold neither a separator nor "..", so it stays inside its directory.
[[nodiscard]] std::expected<std::string, std::string> check_installer_name(std::string_view name);

// The payload of "tavlo://update-progress".
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};
// received / total * 100, rounded half away from zero, capped at 100; -1 when total is 0.
[[nodiscard]] std::int32_t update_percent(std::uint64_t received, std::uint64_t total) noexcept;
// Compact JSON, keys in field order.
[[nodiscard]] std::string update_progress_json(const UpdateProgress& progress);
// Sends the event to every web view; the emitter reports nothing back.
void emit_update_progress(const platform::shell::App& app, const UpdateProgress& progress);

// The steps shared by both slots.
[[nodiscard]] CommandResult begin_download(DownloadSlot& slot, std::string_view folder, std::string_view filename,
                                           std::optional<std::uint64_t> total);
[[nodiscard]] std::expected<ChunkOutcome, std::string> append_download_chunk(DownloadSlot& slot, std::string_view data);

// Command bodies.
[[nodiscard]] CommandResult tavlo_morvik_begin(MorvikSlot& slot, const std::string& filename,
                                               std::optional<std::uint64_t> total);
[[nodiscard]] CommandResult tavlo_update_begin(UpdateSlot& slot, const std::string& filename,
                                               std::optional<std::uint64_t> total);
[[nodiscard]] CommandResult tavlo_morvik_chunk(MorvikSlot& slot, const std::string& data);
[[nodiscard]] CommandResult tavlo_update_chunk(const platform::shell::App& app, UpdateSlot& slot,
                                               const std::string& data);
[[nodiscard]] CommandResult tavlo_morvik_cancel(MorvikSlot& slot);

}  // namespace tavlo
