#include "src/appstore/morvik_install.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/os/child_process.hpp"
#include "platform/os/os_error.hpp"
#include "platform/text/ascii.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/appstore/installed_apps.hpp"

namespace tavlo {
namespace {

using platform::text::ascii_lowercase;

void remove_quietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

std::unexpected<std::string> os_failure(const std::error_code& error) { return std::unexpected(platform::os::os_error_text(error.value())); }

CommandResult install_appimage(const std::filesystem::path& file) {
    const auto folder = applications_folder();
    if (!folder) return std::unexpected(std::string(morvik_no_home));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return os_failure(error);
    if (!file.has_filename()) return std::unexpected(std::string(morvik_bad_name));
    const std::filesystem::path destination = *folder / file.filename();
    std::filesystem::copy_file(file, destination, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return os_failure(error);
    remove_quietly(file);
    (void)std::filesystem::status(destination, error);
    if (error) return os_failure(error);
    std::filesystem::permissions(destination, static_cast<std::filesystem::perms>(0755),
                                 std::filesystem::perm_options::replace, error);
    if (error) return os_failure(error);
    return nlohmann::json{{"exit", 0}, {"path", destination.native()}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
}

CommandResult install_debian_package(const std::filesystem::path& file) {
    // Fixed arguments; the file, a path the shell made from a cleaned name, is the last one.
    auto status = platform::os::run({.program = "pkexec", .args = {"apt-get", "install", "-y", file.native()}});
    if (!status) return std::unexpected(std::move(status.error()));
    remove_quietly(file);
    return nlohmann::json{{"exit", status->exited ? status->code : -1}}.dump();
}

}  // namespace

std::expected<std::filesystem::path, std::string> take_finished_download(MorvikSlot& slot) {
    // Only the taking happens under the slot's lock: the checks and the install run without it.
    auto [file, total, received] = slot.take();
    if (!file) return std::unexpected(std::string(no_download_in_progress));
    std::error_code error;
    const auto size = std::filesystem::file_size(*file, error);
    if (error || size == 0 || size != received || (total != 0 && total != received)) {
        remove_quietly(*file);
        return std::unexpected(std::string(morvik_incomplete_download));
    }
    return std::move(*file);
}

CommandResult morvik_install_blocking(const std::filesystem::path& file, std::string_view kind) {
    const std::string lower = ascii_lowercase(file.native());
    if (lower.ends_with(".appimage") || ascii_lowercase(kind) == "appimage") return install_appimage(file);
    if (lower.ends_with(".deb")) return install_debian_package(file);
    return std::unexpected(std::string(morvik_unknown_package_kind));
}

void tavlo_morvik_install(platform::shell::Reply reply, MorvikSlot& slot, const std::optional<std::string>& kind,
                          platform::runtime::Runtime& runtime) {
    auto file = take_finished_download(slot);
    if (!file) return reply.reject(std::move(file.error()));
    runtime.spawn_blocking<CommandResult>(
        [file = std::move(*file), kind = kind.value_or(std::string())] { return morvik_install_blocking(file, kind); },
        [reply = std::move(reply)](std::optional<CommandResult> result) mutable {
            if (!result) return reply.reject(std::string(blocking_task_cancelled));
            if (*result) reply.resolve_json(std::move(**result));
            else reply.reject(std::move(result->error()));
        });
}

}  // namespace tavlo
