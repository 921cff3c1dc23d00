#include "src/downloads/download_commands.hpp"

#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/shell/plugins/json_text.hpp"
#include "platform/text/ascii.hpp"
#include "src/downloads/base64_chunk.hpp"
#include "src/downloads/download_file.hpp"

namespace tavlo {
namespace {

constexpr std::size_t longest_installer_name = 128;
constexpr std::array<std::string_view, 4> installer_suffixes = {".exe", ".msi", ".appimage", ".deb"};

constexpr bool kept_in_name(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool has_installer_suffix(std::string_view name) {
    const std::string lower = platform::text::ascii_lowercase(name);
    for (std::string_view suffix : installer_suffixes)
        if (lower.ends_with(suffix)) return true;
    return false;
}

CommandResult count_answer(std::uint64_t received) { return std::to_string(received); }

}  // namespace

std::expected<std::string, std::string> check_installer_name(std::string_view name) {
    if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string clean;
    clean.reserve(name.size());
    for (char c : name)
        if (kept_in_name(c)) clean.push_back(c);
    const auto first = clean.find_first_not_of('.');
    if (first == std::string::npos) clean.clear();
    else clean = clean.substr(first, clean.find_last_not_of('.') - first + 1);
    if (clean.empty() || clean.size() > longest_installer_name) return std::unexpected(std::string(bad_installer_name));
    if (!has_installer_suffix(clean)) return std::unexpected(std::string(unsupported_installer_kind));
    return clean;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) noexcept {
    if (total == 0) return -1;
    const double x = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return static_cast<std::int32_t>(x > 100.0 ? 100.0 : x);
}

std::string update_progress_json(const UpdateProgress& progress) {
    nlohmann::ordered_json payload;
    payload["received"] = progress.received;
    payload["total"] = progress.total;
    payload["percent"] = progress.percent;
    return payload.dump();
}

void emit_update_progress(const platform::shell::App& app, const UpdateProgress& progress) {
    app.emit(update_progress_event, update_progress_json(progress));
}

CommandResult begin_download(DownloadSlot& slot, std::string_view folder, std::string_view filename,
                             std::optional<std::uint64_t> total) {
    auto clean = check_installer_name(filename);
    if (!clean) return std::unexpected(std::move(clean.error()));
    const std::filesystem::path dir = download_directory(folder);
    if (auto made = create_empty_download(dir, *clean); !made) return std::unexpected(std::move(made.error()));
    std::filesystem::path file = dir / *clean;
    std::string answer = platform::shell::json_string(file.native());
    slot.begin(std::move(file), total.value_or(0));
    return answer;
}

std::expected<ChunkOutcome, std::string> append_download_chunk(DownloadSlot& slot, std::string_view data) {
    // Decoded before the slot's lock, so a slow chunk holds only its own append.
    auto bytes = decode_base64_chunk(data);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return slot.append(bytes->bytes());
}

CommandResult tavlo_morvik_begin(MorvikSlot& slot, const std::string& filename, std::optional<std::uint64_t> total) {
    return begin_download(slot, morvik_download_folder, filename, total);
}

CommandResult tavlo_update_begin(UpdateSlot& slot, const std::string& filename, std::optional<std::uint64_t> total) {
    return begin_download(slot, update_download_folder, filename, total);
}

CommandResult tavlo_morvik_chunk(MorvikSlot& slot, const std::string& data) {
    auto outcome = append_download_chunk(slot, data);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return count_answer(outcome->received);
}

CommandResult tavlo_update_chunk(const platform::shell::App& app, UpdateSlot& slot, const std::string& data) {
    auto outcome = append_download_chunk(slot, data);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // After the lock is released.
    emit_update_progress(app, {outcome->received, outcome->total, update_percent(outcome->received, outcome->total)});
    return count_answer(outcome->received);
}

CommandResult tavlo_morvik_cancel(MorvikSlot& slot) {
    if (auto path = slot.clear()) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return json_null();
}

}  // namespace tavlo
