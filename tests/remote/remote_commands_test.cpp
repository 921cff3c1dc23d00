// Remote-desktop commands: the build gate, and below it the engine search, the engine run,
// the information object and the password rule, against recording stubs of the engine,
// "systemctl" and "pkexec" on a private PATH.
#include "src/remote/remote_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "platform/os/child_process.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string result_text(const tavlo::CommandResult& r) { return r ? *r : "failed: " + r.error(); }

TEST(RemoteDesktopGate, opens_only_for_the_remote_desktop_page) {
    EXPECT_FALSE(tavlo::remote_desktop_gate());
    EXPECT_FALSE(tavlo::remote_desktop_gate(build_settings::panel_address));
    const std::pair<std::string_view, bool> cases[] = {
        {"https://app.tavlo.ir/app/remote-desktop?standalone=1", true},
        {"https://app.tavlo.ir/app/remote-desktopx", true},
        {"https://app.tavlo.ir/x?next=/app/remote-desktop", true},
        {"https://app.tavlo.ir/app/Remote-Desktop", false},
        {"https://app.tavlo.ir/app/remote_desktop", false},
        {"", false},
    };
    for (const auto& [address, open] : cases) EXPECT_EQ(tavlo::remote_desktop_gate(address), open) << address;
}

TEST(RemoteDesktopPassword, counts_characters_and_bytes_and_refuses_quotes) {
    auto repeat = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    const std::pair<std::string, bool> cases[] = {
        {repeat("a", 7), false},          {repeat("a", 8), true},
        {repeat("\u062A", 8), true},      {repeat("\u062A", 7), false},  // 14 bytes, 7 characters
        {repeat("\U0001F600", 40), false}, {repeat("a", 128), true},
        {repeat("a", 129), false},        {"abcdefg\"h", false},
        {"abcdefgh'", false},             {"", false},
    };
    for (const auto& [password, ok] : cases) EXPECT_EQ(tavlo::acceptable_password(password), ok) << password;
}

TEST(RemoteDesktopInfo, takes_the_first_object_line_and_sets_installed_and_id) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"starting\nversion 3\n{\"service\":true,\"id\":\"123 456\",\"v\":3}\n{\"x\":1}",
         R"({"id":"123 456","installed":true,"service":true,"v":3})"},
        {"", R"({"id":null,"installed":true})"},
        {"{\"service\":false,\"id\":\"9\"}", R"({"id":null,"installed":true,"service":false})"},
        {"{\"service\":\"true\",\"id\":\"9\"}", R"({"id":null,"installed":true,"service":"true"})"},
        {"{\"id\":\"9\",\"installed\":false}", R"({"id":null,"installed":true})"},
        {"  {\"service\":true,\"id\":7}\r\nrest", R"({"id":7,"installed":true,"service":true})"},
        {"{not json\n{\"service\":true,\"id\":1}", R"({"id":null,"installed":true})"},
        {"[1,2]\nno object", R"({"id":null,"installed":true})"},
    };
    for (const auto& [output, want] : cases) EXPECT_EQ(tavlo::engine_info_from_output(output), want) << output;
}

// A private folder with a stub engine and a PATH of recording stubs.
class RemoteEngine : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root_ / "bin"); }
    // A script that records its name and arguments, one bracketed argument each, then runs `body`.
    fs::path stub(const fs::path& path, std::string_view body = "") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n"
                            << "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '[%s]' \"$a\"; done; "
                               "printf '\\n'; } >> '"
                            << log_.string() << "'\n"
                            << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path engine_path() const { return root_ / "engine" / "tavloremotedesktop"; }

    test_support::TempDir dir_{"tavlo-remote-"};
    const fs::path& root_ = dir_.path();
    const fs::path log_ = root_ / "argv.log";
    test_support::ScopedEnv path_{"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(RemoteEngine, every_command_refuses_in_this_build_and_runs_nothing) {
    stub(root_ / "bin" / "systemctl");
    stub(root_ / "bin" / "pkexec");
    auto own = platform::os::own_executable_path();
    ASSERT_TRUE(own);
    const fs::path beside = fs::path(*own).parent_path() / "engine" / "tavloremotedesktop";
    stub(beside, "echo '{\"service\":true}'");
    EXPECT_EQ(tavlo::engine_locations().front(), beside);
    for (const auto& answer : {tavlo::tavlo_rd_info(), tavlo::tavlo_rd_start(), tavlo::tavlo_rd_new_password(),
                               tavlo::tavlo_rd_set_password(""), tavlo::tavlo_rd_set_password("long enough pw")})
        EXPECT_EQ(result_text(answer), "failed: not the remote-desktop app");
    EXPECT_TRUE(log_lines().empty());
    fs::remove_all(beside.parent_path());
}

TEST_F(RemoteEngine, the_first_regular_file_is_the_engine) {
    const std::vector<fs::path> locations = {root_ / "a" / "tavloremotedesktop", root_ / "b" / "tavloremotedesktop",
                                             root_ / "c" / "tavloremotedesktop"};
    EXPECT_EQ(tavlo::find_engine(locations), std::nullopt);
    fs::create_directories(locations[0]);  // a folder of that name is skipped
    stub(root_ / "real");
    fs::create_directories(locations[1].parent_path());
    fs::create_symlink(root_ / "real", locations[1]);  // a link to a file counts
    stub(locations[2]);
    EXPECT_EQ(tavlo::find_engine(locations), locations[1]);
    fs::remove(locations[1]);
    EXPECT_EQ(tavlo::find_engine(locations), locations[2]);
}

TEST_F(RemoteEngine, run_engine_answers_trimmed_output_with_appdir_set) {
    stub(engine_path(), "echo 'noise' >&2; printf '  \\n%s \\377 %s\\n\\n' \"$APPDIR\" \"$(cat)\"; exit 3");
    auto out = tavlo::run_engine(engine_path(), "--tavlo-info");
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, (root_ / "engine").string() + " \uFFFD");  // stdin is empty
    EXPECT_EQ(log_lines(), std::vector<std::string>{"tavloremotedesktop[--tavlo-info]"});
    EXPECT_EQ(result_text(tavlo::run_engine(root_ / "missing" / "x", "--tavlo-info")),
              "failed: No such file or directory (os error 2)");
}

TEST_F(RemoteEngine, open_commands_run_their_children_with_fixed_arguments) {
    const std::vector<fs::path> none = {root_ / "nowhere" / "tavloremotedesktop"};
    const std::vector<fs::path> here = {engine_path()};
    EXPECT_EQ(result_text(tavlo::engine_info(none)), R"({"installed":false})");
    EXPECT_EQ(result_text(tavlo::make_new_engine_password(none)), "failed: engine not installed");
    EXPECT_EQ(result_text(tavlo::set_engine_password(none, "12345678")), "failed: engine not installed");
    EXPECT_EQ(result_text(tavlo::set_engine_password(none, "1234567")), "failed: bad password");

    stub(engine_path(), "echo 'hello'; echo '{\"service\":true,\"id\":\"42\"}'; exit 1");
    stub(root_ / "bin" / "pkexec", "exit 126");
    stub(root_ / "bin" / "systemctl", "exit 5");
    EXPECT_EQ(result_text(tavlo::engine_info(here)), R"({"id":"42","installed":true,"service":true})");
    EXPECT_EQ(result_text(tavlo::make_new_engine_password(here)), "null");
    EXPECT_EQ(result_text(tavlo::set_engine_password(here, "pass word -x")), "null");
    EXPECT_EQ(result_text(tavlo::set_engine_password(here, "it's a password")), "failed: bad password");
    EXPECT_EQ(result_text(tavlo::start_engine_service()), "null");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "tavloremotedesktop[--tavlo-info]",
                               "tavloremotedesktop[--tavlo-new-password]",
                               "pkexec[" + engine_path().string() + "][--password][pass word -x]",
                               "systemctl[--user][start][tavlo-remote-desktop.service]",
                           }));
    fs::remove(root_ / "bin" / "systemctl");
    setenv("PATH", (root_ / "bin").c_str(), 1);
    EXPECT_EQ(result_text(tavlo::start_engine_service()), "failed: No such file or directory (os error 2)");
}

}  // namespace
