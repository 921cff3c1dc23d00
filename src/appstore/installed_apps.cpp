#include "src/appstore/installed_apps.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/os/child_process.hpp"
#include "platform/os/os_error.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/white_space.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/downloads/download_file.hpp"

namespace tavlo {
namespace {

using platform::text::ascii_lowercase;

constexpr std::string_view appimage_suffix = ".AppImage";
constexpr std::string_view lower_appimage_suffix = ".appimage";
constexpr std::string_view product_words[] = {"tavlo", "تاولو"};

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_appimage_name(std::string_view name) {
    return name.size() >= lower_appimage_suffix.size() &&
           ascii_lowercase(name.substr(name.size() - lower_appimage_suffix.size())) == lower_appimage_suffix;
}

// Owner of an open directory stream.
struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::string entry_json(const std::filesystem::path& folder, std::string_view file_name) {
    nlohmann::json entry;  // sorted keys: key, location, name, version
    entry["key"] = file_name;
    entry["location"] = (folder / file_name).native();
    entry["name"] = installed_app_name(file_name);
    entry["version"] = installed_app_version(file_name);
    return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Product word test: the only letters in the words are ASCII, whose Unicode lower case is
// the ASCII one, and the Arabic script has no case.
bool holds_product_word(std::string_view path) {
    const std::string lower = ascii_lowercase(path);
    for (std::string_view word : product_words)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// A file the page streamed in that nothing has installed: its bytes were never checked.
// Compared after resolving links; a path that cannot be resolved counts as inside.
bool in_download_folders(const std::filesystem::path& program) {
    std::error_code error;
    const auto real = std::filesystem::canonical(program, error);
    if (error) return true;
    for (const std::string_view folder : {morvik_download_folder, update_download_folder}) {
        const auto dir = std::filesystem::canonical(download_directory(folder), error);
        if (error) continue;  // no such folder holds nothing
        if (std::ranges::mismatch(dir, real).in1 == dir.end()) return true;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> applications_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !platform::text::is_valid_utf8(home)) return std::nullopt;
    return std::filesystem::path(home) / "Applications";
}

std::string_view installed_app_name(std::string_view file_name) noexcept {
    while (file_name.ends_with(appimage_suffix)) file_name.remove_suffix(appimage_suffix.size());
    return file_name;
}

std::string_view installed_app_version(std::string_view file_name) noexcept {
    std::size_t start = 0;
    while (start < file_name.size()) {
        std::size_t end = start;
        while (end < file_name.size() && (is_digit(file_name[end]) || file_name[end] == '.')) ++end;
        std::string_view piece = file_name.substr(start, end - start);
        if (!piece.empty() && is_digit(piece.front()) && piece.find('.') != std::string_view::npos) {
            while (piece.ends_with('.')) piece.remove_suffix(1);
            return piece;  // starts with a digit: no leading dot
        }
        start = end + 1;
    }
    return {};
}

std::string morvik_installed_scan_blocking() {
    const auto folder = applications_folder();
    if (!folder) return "[]";
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder->c_str()));
    if (!dir) return "[]";
    std::string list = "[";
    // A read error ends the walk like the end of the folder: what was found is answered.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !is_appimage_name(name)) continue;
        if (list.size() > 1) list += ',';
        list += entry_json(*folder, name);
    }
    list += ']';
    return list;
}

void tavlo_morvik_installed(platform::shell::Reply reply, platform::runtime::Runtime& runtime) {
    runtime.spawn_blocking<std::string>(morvik_installed_scan_blocking,
                                        [reply = std::move(reply)](std::optional<std::string> list) mutable {
                                            if (list) reply.resolve_json(std::move(*list));
                                            else reply.reject(std::string(blocking_task_cancelled));
                                        });
}

CommandResult tavlo_morvik_launch(std::string_view path) {
    while (path.starts_with('"')) path.remove_prefix(1);
    while (path.ends_with('"')) path.remove_suffix(1);
    if (!holds_product_word(path)) return std::unexpected(std::string(not_a_tavlo_program));
    const std::filesystem::path program(path);
    std::error_code error;
    (void)std::filesystem::status(program, error);
    if (error || in_download_folders(program)) return std::unexpected(std::string(not_installed));
    // An absolute path, so nothing is looked up on PATH; links are kept for the program to see.
    const auto absolute = std::filesystem::absolute(program, error);
    if (error) return std::unexpected(platform::os::os_error_text(error.value()));
    auto started = platform::os::spawn_detached({.program = absolute.native()});
    if (!started) return std::unexpected(std::move(started.error()));
    return json_null();
}

}  // namespace tavlo
