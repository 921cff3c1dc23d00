#include "src/update/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "platform/os/child_process.hpp"
#include "platform/os/thread_start.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/text/ascii.hpp"
#include "platform/os/unique_fd.hpp"
#include "src/downloads/download_commands.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using platform::os::UniqueFd;

enum class Kind { RunSilently, RunAppImage, Open };

struct KindRow {
    std::string_view suffix;
    Kind kind;
};
// Tried in this order; a name matching none is handed to the opener.
constexpr std::array<KindRow, 3> installer_kinds{{
    {".exe", Kind::RunSilently},
    {".msi", Kind::RunSilently},
    {".appimage", Kind::RunAppImage},
}};

Kind installer_kind(const fs::path& installer) {
    const std::string name = platform::text::ascii_lowercase(installer.filename().string());
    for (const auto& row : installer_kinds)
        if (name.ends_with(row.suffix)) return row.kind;
    return Kind::Open;
}

struct PendingUpdate {
    fs::path path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
};

// A copy of the slot, taken under its lock and used without it.
std::optional<PendingUpdate> read_slot(UpdateSlot& slot) {
    const DownloadState state = slot.state();
    if (!state.path) return std::nullopt;
    return PendingUpdate{*state.path, state.total, state.received};
}

bool private_to_us(const struct stat& st) noexcept {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The installer is run unverified (nothing signs it), so at least it must be the file the
// slot's begin made: a plain file, not a link, of this user in this user's private
// directory, writable by nobody else, with exactly the bytes that were received. Answers
// the open file (read-only, so starting it is not refused as busy), or nothing.
std::optional<UniqueFd> open_checked_download(const PendingUpdate& update) {
    struct stat dir {};
    const fs::path parent = update.path.has_parent_path() ? update.path.parent_path() : fs::path(".");
    if (::lstat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !private_to_us(dir) ||
        (dir.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    UniqueFd fd(::open(update.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !private_to_us(st) || st.st_nlink != 1) return std::nullopt;
    if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) != update.received) return std::nullopt;
    return fd;
}

}  // namespace

InstallerLaunch installer_launch(const fs::path& installer) {
    switch (installer_kind(installer)) {
        case Kind::RunSilently: return {installer.native(), {"/S", "/UPDATE", "/R"}, false};
        case Kind::RunAppImage: return {installer.native(), {}, true};
        case Kind::Open: break;
    }
    return {std::string(installer_opener), {installer.native()}, false};
}

CommandResult start_update_installer(UpdateSlot& slot) {
    const auto update = read_slot(slot);
    if (!update) return std::unexpected(std::string(no_download_in_progress));
    const auto file = open_checked_download(*update);
    if (!file) return std::unexpected(std::string(update_incomplete_download));
    if (update->total != 0 && update->total != update->received) return std::unexpected(std::string(update_size_mismatch));

    InstallerLaunch launch = installer_launch(update->path);
    // A failed change is ignored: the start is tried regardless and reports its own failure.
    if (launch.make_executable) (void)::fchmod(file->get(), 0755);
    platform::os::SpawnOptions options;
    options.program = std::move(launch.program);
    options.args = std::move(launch.args);
    options.stdout_stream = platform::os::Stream::Null;
    options.stderr_stream = platform::os::Stream::Null;
    if (auto started = platform::os::spawn_detached(options); !started)
        return std::unexpected(std::string(failed_to_start_installer) + started.error());
    return platform::shell::json_string(update->path.native());
}

void exit_after_update(platform::shell::App app) {
    std::this_thread::sleep_for(update_exit_delay);
    // Handed to the main loop; the loop's end ends the process, so a request arriving after
    // it needs no fallback here.
    app.exit(0);
}

CommandResult tavlo_update_install(const platform::shell::App& app, UpdateSlot& slot) {
    auto answer = start_update_installer(slot);
    if (!answer) return answer;
    // Nothing waits for it; a thread that cannot be started is fatal.
    platform::os::start_thread([app] { exit_after_update(app); }).detach();
    return answer;
}

}  // namespace tavlo
