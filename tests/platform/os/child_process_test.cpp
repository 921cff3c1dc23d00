/*
 * Starts real programs such as /bin/sh and compares the exit statuses, captured output and error
 * texts that come back with exact values. The run and run_capture calls yield a finished status,
 * while spawn_detached yields only a process id, whose fate is then followed in /proc through
 * process_state. Programs that must fail to start are partly built by make_file in a directory
 * named after the test's own process id. The cases rely on Linux features, namely /proc and the
 * numbering and wording of its errors.
 */
#include "platform/os/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::os::SpawnOptions;
using platform::os::Stream;

// The state letter of /proc/PID/stat, or '\0' once the process is gone.
char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '\0';
    }
    // The program name sits in parentheses and may itself hold spaces or a closing parenthesis, so
    // the search runs from the end of the line. In "123 (true) Z 1" the last parenthesis is at
    // index 9 and the state letter Z at 11.
    const auto close = line.rfind(')');
    return close + 2 < line.size() ? line[close + 2] : '?';
}

TEST(ChildProcess, run_reports_the_exit_status) {
    // A row with exited false expects code 0 and the signal number, so code alone cannot tell a
    // killed child from a successful one.
    struct Case {
        SpawnOptions options;
        bool exited;
        int code;
        int signal;
    };
    const Case cases[] = {
        {{.program = "/bin/true"}, true, 0, 0},
        {{.program = "true"}, true, 0, 0},  // found on PATH
        {{.program = "/bin/sh", .args = {"-c", "exit 3"}}, true, 3, 0},
        {{.program = "/bin/sh", .args = {"-c", "kill -TERM $$"}}, false, 0, 15},
    };
    for (const auto& c : cases) {
        const auto status = platform::os::run(c.options);
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(status->exited, c.exited) << c.options.program;
        EXPECT_EQ(status->code, c.code) << c.options.program;
        EXPECT_EQ(status->signal, c.signal) << c.options.program;
        // The shell that kills itself has code 0 but exited false, so success() must be false for
        // it.
        EXPECT_EQ(status->success(), c.exited && c.code == 0);
    }
}

// A file in a fresh directory, with the given mode.
std::string make_file(const std::string& name, const std::string& content, std::filesystem::perms mode) {
    const auto dir = std::filesystem::temp_directory_path() / ("process_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement. The content is then on file
    // before the mode changes, and no open write handle can make a later exec fail as busy.
    std::ofstream(path) << content;
    std::filesystem::permissions(path, mode);
    return path.string();
}

TEST(ChildProcess, start_failures_give_the_os_error_or_the_nul_text) {
    using std::filesystem::perms;
    // Built by count, because a "\0" literal would be read as a C string and give an empty one.
    const std::string nul(1, '\0');
    const std::string not_executable = make_file("plain", "#!/bin/sh\n", perms::owner_read | perms::owner_write);
    // The literal is split because the E of ELF is a hex digit and would be taken into the \x7f
    // escape. The execute bit is set so that the start gets as far as the format check.
    const std::string not_a_program = make_file("garbage", "\x7f" "ELF?", perms::owner_all);
    struct Case {
        SpawnOptions options;
        std::string error;
    };
    const Case cases[] = {
        {{.program = "tavlo-no-such-program"}, "No such file or directory (os error 2)"},
        {{.program = "/nonexistent/dir/prog"}, "No such file or directory (os error 2)"},
        {{.program = not_executable}, "Permission denied (os error 13)"},
        {{.program = not_a_program}, "Exec format error (os error 8)"},
        {{.program = "/bin/true" + nul}, "nul byte found in provided data"},
        {{.program = "/bin/echo", .args = {"a", "b" + nul + "c"}}, "nul byte found in provided data"},
        {{.program = "/bin/true", .env_set = {{"X", nul}}}, "nul byte found in provided data"},
    };
    for (const auto& c : cases) {
        const auto status = platform::os::run(c.options);
        ASSERT_FALSE(status.has_value()) << c.options.program;
        EXPECT_EQ(status.error(), c.error) << c.options.program;
        // The same options go through the detached path, which must also hand start errors back to
        // its caller instead of returning a process id.
        const auto detached = platform::os::spawn_detached(c.options);
        ASSERT_FALSE(detached.has_value());
        EXPECT_EQ(detached.error(), c.error);
    }
    std::filesystem::remove_all(std::filesystem::path(not_executable).parent_path());
}

TEST(ChildProcess, capture_reads_standard_output_and_passes_arguments_unchanged) {
    // The shell takes "sh" as $0 and the rest as "$@". printf repeats its format for each
    // argument, so the empty one shows up as two adjacent bars, and the value after TAVLO_T= keeps
    // its own equals sign.
    const auto got = platform::os::run_capture(
        {.program = "/bin/sh",
         .args = {"-c", "printf '%s|' \"$@\"; printf '%s' \"$TAVLO_T\"; exit 4", "sh", "-x",
                  "two words", "", "é"},
         .env_set = {{"TAVLO_T", "set=here"}, {"HOME", "/replaced"}}});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->out, "-x|two words||é|set=here");
    EXPECT_EQ(got->status.code, 4);

    const auto home = platform::os::run_capture(
        {.program = "/bin/sh", .args = {"-c", "printf %s \"$HOME\""}, .env_set = {{"HOME", "/replaced"}}});
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->out, "/replaced");
}

TEST(ChildProcess, null_streams_read_end_of_file_and_swallow_output) {
    // Standard input from the null device reads nothing; stderr to it shows nothing.
    const auto got = platform::os::run_capture(
        {.program = "/bin/sh",
         .args = {"-c", "cat; echo gone >&2; echo done"},
         .stdin_stream = Stream::Null,
         .stderr_stream = Stream::Null});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->out, "done\n");
    testing::internal::CaptureStderr();
    const auto quiet = platform::os::run(
        {.program = "/bin/sh", .args = {"-c", "echo loud; echo loud >&2"},
         .stdout_stream = Stream::Null, .stderr_stream = Stream::Null});
    // Fetched before the assertion below, which may leave the test early, so that the capture of
    // stderr is ended in either case.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(quiet.has_value());
    EXPECT_TRUE(quiet->success());
}

TEST(ChildProcess, detached_child_is_reaped_and_leaves_no_zombie) {
    const auto pid = platform::os::spawn_detached({.program = "/bin/true"});
    ASSERT_TRUE(pid.has_value()) << pid.error();
    // Bounded wait for the background reaper; the entry vanishes only once it is reaped.
    char state = process_state(*pid);
    // At most 1000 waits of 10 ms, about ten seconds. A zombie keeps its /proc entry with state Z,
    // so a child that merely exited does not end the loop.
    for (int i = 0; i < 1000 && state != '\0'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = process_state(*pid);
    }
    EXPECT_EQ(state, '\0') << "child " << *pid << " still in /proc, state " << state;
}

TEST(ChildProcess, detached_reaping_leaves_other_children_to_their_waiters) {
    // A detached child and a waited-for child at once: the waiter still gets its own status.
    const auto detached = platform::os::spawn_detached({.program = "/bin/true"});
    ASSERT_TRUE(detached.has_value());
    // Twenty short children run while the detached one may be ending. A reaper that waited for any
    // child could take one of their statuses, and run would then not see code 7.
    for (int i = 0; i < 20; ++i) {
        const auto status = platform::os::run({.program = "/bin/sh", .args = {"-c", "exit 7"}});
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(status->code, 7);
    }
}

TEST(ChildProcess, own_executable_path_names_this_test) {
    const auto path = platform::os::own_executable_path();
    ASSERT_TRUE(path.has_value()) << path.error();
    // Compares the files themselves, not the spelling of the paths, so links along the way do not
    // matter.
    EXPECT_TRUE(std::filesystem::equivalent(*path, "/proc/self/exe"));
    EXPECT_EQ(std::filesystem::path(*path).filename(), "os_test");
}

}  // namespace
