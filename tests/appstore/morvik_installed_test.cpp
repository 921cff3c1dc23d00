// The installed list of the Applications folder (name and version rules, what is kept) and
// the launch of an installed program, checked with a recording program in that folder.
#include "src/appstore/installed_apps.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/line_log.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

std::string answer_text(const tavlo::CommandResult& result) { return result ? *result : "failed: " + result.error(); }

TEST(InstalledApp, name_and_version_come_from_the_file_name) {
    struct Case {
        std::string_view file, name, version;
    };
    constexpr Case cases[] = {
        {"Foo-1.2.3-x86_64.AppImage", "Foo-1.2.3-x86_64", "1.2.3"},
        {"Maps-2.0-beta.AppImage", "Maps-2.0-beta", "2.0"},
        {"Tool_x86_64.AppImage", "Tool_x86_64", "64"},
        {"Tool.AppImage", "Tool", ""},
        {"tool.appimage", "tool.appimage", ""},
        {"A.AppImage.AppImage", "A", ""},
        {"v1.5..AppImage", "v1.5.", "1.5"},
        {"v.1.5.AppImage", "v.1.5", ""},
        {"x-10..AppImage", "x-10.", "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavlo::installed_app_name(c.file), c.name) << c.file;
        EXPECT_EQ(tavlo::installed_app_version(c.file), c.version) << c.file;
    }
}

class InstalledFolder : public ::testing::Test {
protected:
    TempDir home{"appstore-"};
    fs::path apps = home.path() / "Applications";
    ScopedEnv home_env{"HOME", home.path().native()};

    std::vector<nlohmann::json> listed() {
        auto list = nlohmann::json::parse(tavlo::morvik_installed_scan_blocking());
        std::vector<nlohmann::json> entries(list.begin(), list.end());
        std::ranges::sort(entries, {}, [](const nlohmann::json& e) { return e.at("key").get<std::string>(); });
        return entries;
    }
};

TEST_F(InstalledFolder, lists_every_entry_ending_in_appimage_whatever_its_type) {
    EXPECT_EQ(tavlo::morvik_installed_scan_blocking(), "[]") << "no folder yet";
    fs::create_directories(apps / "Dir.AppImage");
    for (const char* name : {"Foo-1.2.3-x86_64.AppImage", ".appimage", "notes.txt", "x.AppImage.part", "appimage"})
        std::ofstream(apps / name) << "x";
    const std::vector<nlohmann::json> want = {
        {{"key", ".appimage"}, {"location", (apps / ".appimage").native()}, {"name", ".appimage"}, {"version", ""}},
        {{"key", "Dir.AppImage"}, {"location", (apps / "Dir.AppImage").native()}, {"name", "Dir"}, {"version", ""}},
        {{"key", "Foo-1.2.3-x86_64.AppImage"},
         {"location", (apps / "Foo-1.2.3-x86_64.AppImage").native()},
         {"name", "Foo-1.2.3-x86_64"},
         {"version", "1.2.3"}},
    };
    EXPECT_EQ(listed(), want);
    // Keys in alphabetical order on the wire.
    EXPECT_TRUE(tavlo::morvik_installed_scan_blocking().contains(R"({"key":".appimage","location":")"));
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(tavlo::morvik_installed_scan_blocking(), "[]");
}

TEST_F(InstalledFolder, launches_any_program_with_the_product_word_but_no_download) {
    TempDir tmp{"downloads-"};
    ScopedEnv tmp_env{"TMPDIR", tmp.path().native()};
    const fs::path marker = home.path() / "ran";
    // Each program that runs notes its name and its number of arguments.
    const auto make_program = [&](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\necho \"${0##*/} $#\" >> '" << marker.native() << "'\n";
        fs::permissions(file, static_cast<fs::perms>(0755));
    };
    make_program(apps / "Tavlo-Chat.AppImage");
    make_program(home.path() / "opt" / "tavlo-maps" / "tavlo-maps");  // as a Debian package installs one
    make_program(tmp.path() / "tavlo-morvik" / "tavlo-fresh.AppImage");
    make_program(tmp.path() / "tavlo-update" / "Tavlo-Setup.AppImage");
    fs::create_symlink(tmp.path() / "tavlo-morvik" / "tavlo-fresh.AppImage", home.path() / "tavlo-link");
    fs::create_directories(apps / "tavlo-dir");
    std::ofstream(apps / "Other.AppImage") << "x";
    std::ofstream(home.path() / "tavlo-plain") << "x";

    struct Case {
        std::string path, want;
    };
    const Case cases[] = {
        {(apps / "Other.AppImage").native(), "failed: not a Tavlo program"},
        {(apps / "tavlo-missing.AppImage").native(), "failed: not installed"},
        {"tavlo-timezone", "failed: not installed"},
        {(apps / "tavlo-dir").native(), "failed: Permission denied (os error 13)"},
        {(home.path() / "tavlo-plain").native(), "failed: Permission denied (os error 13)"},
        // The page's downloads, however named, before anything installed them.
        {(tmp.path() / "tavlo-morvik" / "tavlo-fresh.AppImage").native(), "failed: not installed"},
        {(tmp.path() / "tavlo-morvik" / "." / "tavlo-fresh.AppImage").native(), "failed: not installed"},
        {(tmp.path() / "tavlo-update" / "Tavlo-Setup.AppImage").native(), "failed: not installed"},
        {(home.path() / "tavlo-link").native(), "failed: not installed"},
        {"\"\"" + (apps / "tavlo-dir" / ".." / "Tavlo-Chat.AppImage").native() + "\"", "null"},
        {(home.path() / "opt" / "tavlo-maps" / "tavlo-maps").native(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_text(tavlo::tavlo_morvik_launch(c.path)), c.want) << c.path;
    // The programs run unwaited, with no arguments; a started download would have come first.
    (void)test_support::wait_for_lines(marker, 2);
    ::usleep(100000);
    auto ran = test_support::read_lines(marker);
    std::ranges::sort(ran);
    EXPECT_EQ(ran, (std::vector<std::string>{"Tavlo-Chat.AppImage 0", "tavlo-maps 0"}));
}

}  // namespace
