// The update install against real child processes: the installer (a script standing in for
// it) and a recording opener on a temporary PATH, with the update folder in a temporary
// TMPDIR. Each started program writes its own name and its arguments in brackets.
#include "src/update/self_update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/downloads/download_commands.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/line_log.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tavlo::InstallerLaunch;
using tavlo::installer_launch;
using tavlo::start_update_installer;

// Only the last suffix of the file name decides: "x.exe.deb" goes to the opener, and so does
// "/t/msi.dir/x", whose dot is in a folder name. Matching ignores case, yet the path is passed on
// as written. Paths with no known suffix, even the empty one, become the opener's single argument.
// The last field is true for AppImages alone.
TEST(InstallerLaunch, follows_the_suffix_table_in_ascii_lower_case) {
    using V = std::vector<std::string>;
    const V silent{"/S", "/UPDATE", "/R"};
    const struct {
        const char* path;
        InstallerLaunch want;
    } cases[] = {
        {"/t/u/Setup.EXE", {"/t/u/Setup.EXE", silent, false}},
        {"/t/u/a.Msi", {"/t/u/a.Msi", silent, false}},
        {"/t/u/Tavlo.AppImage", {"/t/u/Tavlo.AppImage", {}, true}},
        {"/t/u/tavlo.appimage", {"/t/u/tavlo.appimage", {}, true}},
        {"/t/u/tavlo.deb", {"xdg-open", V{"/t/u/tavlo.deb"}, false}},
        {"/t/u/x.exe.deb", {"xdg-open", V{"/t/u/x.exe.deb"}, false}},
        {"/t/msi.dir/x", {"xdg-open", V{"/t/msi.dir/x"}, false}},
        {"/t/u/", {"xdg-open", V{"/t/u/"}, false}},
        {"", {"xdg-open", V{""}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(installer_launch(c.path), c.want) << c.path;
}

class UpdateInstall : public ::testing::Test {
protected:
    // PATH holds nothing but this bin folder, so a lookup of xdg-open can find only the recording
    // script, which needs its execute bit to start.
    void SetUp() override {
        fs::create_directories(root_ / "bin");
        write_script(root_ / "bin" / "xdg-open");
        fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    }

    // A program that logs "$0[arg1][arg2]..." as one line.
    std::string script() const {
        // The brackets show where each argument begins and ends: one argument "a b" logs as [a b],
        // two log as [a][b]. The shell is named by its full path because PATH has no system
        // folders, and the log path is quoted because it contains blanks.
        return "#!/bin/sh\n{ printf '%s' \"$0\"; for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; } >> '" +
               log_.string() + "'\n";
    }
    // The temporary stream closes at the end of the statement, so the script is complete on disk,
    // and no longer open for writing, before anything runs it.
    void write_script(const fs::path& file) const { std::ofstream(file) << script(); }

    // Begins the update `name` and streams `content` into it, as the page's calls do.
    fs::path download(const std::string& name, const std::string& content, std::optional<std::uint64_t> total) {
        // Without a `total` the slot reports 0 for it, as the tests' expect_slot calls show. Empty
        // `content` skips the append, leaving a download that was begun but received nothing.
        auto begun = tavlo::begin_download(slot_, tavlo::update_download_folder, name, total);
        EXPECT_TRUE(begun) << begun.error();
        const fs::path file = root_ / "tavlo-update" / name;
        if (!content.empty()) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
            EXPECT_TRUE(slot_.append({bytes, content.size()}));
        }
        return file;
    }

    // Reads the log as it is now, without waiting; used where a refusal should have started
    // nothing.
    std::vector<std::string> log_lines() const { return test_support::read_lines(log_); }
    // The installer is not waited for by the command; wait here until it has written.
    std::vector<std::string> wait_for_lines(std::size_t n) const { return test_support::wait_for_lines(log_, n); }

    void expect_slot(const fs::path& path, std::uint64_t total, std::uint64_t received) {
        const tavlo::DownloadState state = slot_.state();
        EXPECT_EQ(state.path, std::optional<fs::path>(path));
        EXPECT_EQ(state.total, total);
        EXPECT_EQ(state.received, received);
    }

    // The expected success value: the path in double quotes, with no escaping, which suffices for
    // the plain paths used here.
    static std::string json(const fs::path& p) { return "\"" + p.string() + "\""; }

    // A blank in every path: each must still reach the child as one argument.
    test_support::TempDir dir_{"tavlo self update-"};
    // Members initialise in declaration order: root_ needs dir_, and log_ and both environment
    // overrides need root_, so keep this order.
    const fs::path root_ = dir_.path();
    const fs::path log_ = root_ / "runs.log";
    test_support::ScopedEnv path_{"PATH", (root_ / "bin").string()};
    test_support::ScopedEnv tmpdir_{"TMPDIR", root_.string()};
    tavlo::UpdateSlot slot_;
};

TEST_F(UpdateInstall, before_any_begin_there_is_no_download) {
    EXPECT_EQ(start_update_installer(slot_).error(), "no download in progress");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(UpdateInstall, deb_goes_to_the_opener_as_its_one_argument_and_the_slot_stays) {
    const fs::path installed = download("Tavlo-Update.deb", std::string(900, 'x'), std::nullopt);
    auto r = start_update_installer(slot_);
    ASSERT_TRUE(r) << r.error();
    // The result names the downloaded file, not the opener that was started.
    EXPECT_EQ(*r, json(installed));
    EXPECT_EQ(wait_for_lines(1), std::vector<std::string>{(root_ / "bin" / "xdg-open").string() + "[" +
                                                          installed.string() + "]"});
    expect_slot(installed, 0, 900);
    EXPECT_TRUE(fs::exists(installed));
}

TEST_F(UpdateInstall, appimage_is_made_executable_and_run_without_arguments_again_and_again) {
    const fs::path file = download("tavlo-2.0.AppImage", script(), std::nullopt);
    for (int run = 1; run <= 2; ++run) {
        auto r = start_update_installer(slot_);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, json(file));
        // After run n the log must hold n lines, so the second pass proves a second start. A bare
        // path without brackets means no arguments were given.
        EXPECT_EQ(wait_for_lines(run), std::vector<std::string>(run, file.string()));
    }
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0755));
    expect_slot(file, 0, script().size());
}

TEST_F(UpdateInstall, exe_and_msi_run_silently_with_the_three_switches) {
    for (const char* name : {"Setup.exe", "Setup.MSI"}) {
        const fs::path file = download(name, script(), script().size());
        fs::permissions(file, fs::perms::owner_all);  // as a system that runs such files would have it
        auto r = start_update_installer(slot_);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, json(file));
        EXPECT_EQ(wait_for_lines(1).back(), file.string() + "[/S][/UPDATE][/R]") << name;
        // Clears the log so that the next round's wait for one line cannot be met by this round's
        // line.
        fs::remove(log_);
    }
}

TEST_F(UpdateInstall, exe_as_downloaded_cannot_start_and_the_shell_may_try_again) {
    const fs::path file = download("Setup.exe", script(), std::nullopt);
    // The second attempt gives the same error rather than "no download in progress", so a failed
    // start leaves the slot usable. The file also keeps mode 0600: unlike an AppImage, an .exe is
    // not made executable.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(start_update_installer(slot_).error(), "Failed to start installer: Permission denied (os error 13)");
    expect_slot(file, 0, script().size());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UpdateInstall, a_missing_opener_is_a_start_failure) {
    fs::remove(root_ / "bin" / "xdg-open");
    // Three bytes match the announced 3, so the size check passes and the failure comes from
    // starting the opener.
    download("a.deb", "abc", 3);
    EXPECT_EQ(start_update_installer(slot_).error(), "Failed to start installer: No such file or directory (os error 2)");
}

TEST_F(UpdateInstall, announced_total_must_match_what_was_received) {
    // The file holds the 900 bytes the slot counted, so it passes as intact; only the comparison
    // of 900 with the announced 1000 refuses it.
    const fs::path file = download("a.deb", std::string(900, 'x'), 1000);
    EXPECT_EQ(start_update_installer(slot_).error(), "size mismatch");
    expect_slot(file, 1000, 900);
    EXPECT_EQ(fs::file_size(file), 900U);
    EXPECT_TRUE(log_lines().empty());
}

// Every way the file can differ from what the slot's begin made and its chunks wrote.
TEST_F(UpdateInstall, a_file_that_is_not_the_received_download_is_incomplete_and_kept) {
    const struct {
        const char* name;
        void (*change)(const fs::path& file, const fs::path& root);
    } cases[] = {
        {"removed", [](const fs::path& f, const fs::path&) { fs::remove(f); }},
        // Shorter than received: answered before the total is compared.
        {"truncated", [](const fs::path& f, const fs::path&) { fs::resize_file(f, 10); }},
        {"grown", [](const fs::path& f, const fs::path&) { std::ofstream(f, std::ios::app) << "more"; }},
        {"replaced by a link",
         [](const fs::path& f, const fs::path& root) {
             // The link's target has the same 900 bytes, so size alone could not tell it from the
             // real download.
             std::ofstream(root / "planted") << std::string(900, 'x');
             fs::remove(f);
             fs::create_symlink(root / "planted", f);
         }},
        {"writable by others", [](const fs::path& f, const fs::path&) { fs::permissions(f, static_cast<fs::perms>(0622)); }},
        {"hard-linked elsewhere", [](const fs::path& f, const fs::path& root) { fs::create_hard_link(f, root / "other"); }},
        {"folder opened to others",
         [](const fs::path& f, const fs::path&) { fs::permissions(f.parent_path(), static_cast<fs::perms>(0755)); }},
    };
    for (const auto& c : cases) {
        // 900 of 1000 bytes would also be a size mismatch. Getting "incomplete download" instead
        // shows that the file is checked before the total is compared.
        const fs::path file = download("u.deb", std::string(900, 'x'), 1000);
        c.change(file, root_);
        EXPECT_EQ(start_update_installer(slot_).error(), "incomplete download") << c.name;
        expect_slot(file, 1000, 900);
        std::error_code ec;
        // Only two of the cases create these files; the error_code overload keeps the cleanup from
        // throwing.
        fs::remove(root_ / "planted", ec);
        fs::remove(root_ / "other", ec);
    }
    // Nothing received at all.
    const fs::path empty = download("u.deb", "", std::nullopt);
    // No total was announced, so there is nothing to mismatch: zero received bytes is refused by
    // itself.
    EXPECT_EQ(start_update_installer(slot_).error(), "incomplete download");
    expect_slot(empty, 0, 0);
    // Covers the loop as well: none of these refusals may have started the opener.
    EXPECT_TRUE(log_lines().empty());
}

}  // namespace
