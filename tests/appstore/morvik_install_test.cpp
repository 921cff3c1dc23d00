// App-store install: taking a finished download out of the slot, the AppImage copy into the
// Applications folder, and the Debian package run through a recording elevation stub on a
// temporary PATH.
#include "src/appstore/morvik_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

void write_file(const fs::path& file, std::string_view content) { std::ofstream(file, std::ios::binary) << content; }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string answer_text(const tavlo::CommandResult& result) { return result ? *result : "failed: " + result.error(); }

// A home, a download folder and a PATH whose "pkexec" records its arguments one per line
// and exits with the status in $STUB_STATUS (a signal when it is "kill").
class MorvikInstall : public ::testing::Test {
protected:
    TempDir root;
    fs::path home = root.path() / "home";
    fs::path downloads = root.path() / "downloads";
    fs::path bin = root.path() / "bin";
    fs::path record = root.path() / "pkexec.args";
    ScopedEnv home_env{"HOME", home.native()};
    ScopedEnv path_env{"PATH", bin.native() + ":/usr/bin:/bin"};
    ScopedEnv status_env{"STUB_STATUS", "0"};

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(downloads);
        fs::create_directories(bin);
        write_file(bin / "pkexec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.native() +
                                       "'\n[ \"$STUB_STATUS\" = kill ] && kill -9 $$\nexit \"$STUB_STATUS\"\n");
        fs::permissions(bin / "pkexec", static_cast<fs::perms>(0755));
    }

    fs::path download(std::string_view name, std::string_view content = "ELF-bytes") {
        const fs::path file = downloads / name;
        write_file(file, content);
        fs::permissions(file, static_cast<fs::perms>(0600));
        return file;
    }
};

TEST_F(MorvikInstall, takes_only_a_complete_download_and_empties_the_slot) {
    struct Case {
        std::string content;
        std::uint64_t total, received;
        bool complete;
    };
    const Case cases[] = {
        {"abcd", 0, 4, true},  {"abcd", 4, 4, true}, {"abcd", 8, 4, false},
        {"abcd", 0, 3, false}, {"", 0, 0, false},    {"abcd", 5, 5, false},
    };
    for (const auto& c : cases) {
        const fs::path file = download("x.deb", c.content);
        tavlo::MorvikSlot slot({file, c.total, c.received});
        auto taken = take_finished_download(slot);
        SCOPED_TRACE(c.content + " " + std::to_string(c.total) + "/" + std::to_string(c.received));
        EXPECT_EQ(taken ? taken->native() : taken.error(), c.complete ? file.native() : "incomplete download");
        EXPECT_EQ(fs::exists(file), c.complete);
        const tavlo::DownloadState left = slot.state();
        EXPECT_FALSE(left.path);
        EXPECT_EQ(left.total, c.total);
        EXPECT_EQ(left.received, c.received);
        auto again = take_finished_download(slot);
        EXPECT_EQ(again ? "taken" : again.error(), "no download in progress");
    }
    tavlo::MorvikSlot gone({downloads / "missing.deb", 0, 4});
    EXPECT_EQ(take_finished_download(gone).error(), "incomplete download");
}

TEST_F(MorvikInstall, copies_an_appimage_or_any_file_of_kind_appimage_executable) {
    const std::pair<std::string, std::string> cases[] = {
        {"Tavlo-Maps-1.0.AppImage", ""}, {"tool.APPIMAGE", "deb"}, {"pkg.deb", "AppImage"}, {"setup.exe", "appimage"}};
    for (const auto& [name, kind] : cases) {
        const fs::path file = download(name);
        const fs::path installed = home / "Applications" / name;
        EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(file, kind)),
                  R"({"exit":0,"path":")" + installed.native() + R"("})")
            << name;
        EXPECT_EQ(read_file(installed), "ELF-bytes");
        EXPECT_EQ(fs::status(installed).permissions(), static_cast<fs::perms>(0755));
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(record)) << "no package tool for an AppImage";
    // An older copy of the same name is replaced.
    write_file(home / "Applications" / "a.AppImage", "old content, longer");
    ASSERT_TRUE(tavlo::morvik_install_blocking(download("a.AppImage", "new"), ""));
    EXPECT_EQ(read_file(home / "Applications" / "a.AppImage"), "new");
}

TEST_F(MorvikInstall, refusals_keep_the_download) {
    const fs::path exe = download("setup.exe");
    EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(exe, "")), "failed: unknown package kind");
    EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(exe, "msi")), "failed: unknown package kind");
    EXPECT_TRUE(fs::exists(exe));
    const fs::path image = download("a.AppImage");
    {
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(image, "")), "failed: no home");
    }
    {
        ScopedEnv bad_home("HOME", "/tmp/\xff");
        EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(image, "")), "failed: no home");
    }
    // The folder cannot be made: a file stands in its place.
    write_file(home / "Applications", "");
    EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(image, "")), "failed: Not a directory (os error 20)");
    fs::remove(home / "Applications");
    // The source vanished: the copy's failure.
    EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(downloads / "gone.AppImage", "")),
              "failed: No such file or directory (os error 2)");
    EXPECT_TRUE(fs::exists(exe) && fs::exists(image));
}

TEST_F(MorvikInstall, runs_the_package_tool_through_elevation_and_answers_its_status) {
    const std::pair<std::string, std::string> cases[] = {
        {"0", R"({"exit":0})"}, {"100", R"({"exit":100})"}, {"kill", R"({"exit":-1})"}};
    for (const auto& [status, want] : cases) {
        ScopedEnv stub_status("STUB_STATUS", status);
        const fs::path file = download("Tavlo Chat 2.deb");
        EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(file, "")), want) << status;
        // The path goes in whole, as one argument after the fixed ones.
        EXPECT_EQ(read_file(record), "apt-get\ninstall\n-y\n" + file.native() + "\n");
        EXPECT_FALSE(fs::exists(file));
        fs::remove(record);
    }
    ScopedEnv no_tool("PATH", (root.path() / "empty").native());
    const fs::path file = download("x.DEB");
    EXPECT_EQ(answer_text(tavlo::morvik_install_blocking(file, "")), "failed: No such file or directory (os error 2)");
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
