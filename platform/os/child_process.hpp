#pragma once
// The one child-process module: start a program with arguments, an environment change and
// a choice for each standard stream; wait for it or leave it running (it is reaped in the
// background so that none lingers as a zombie). Any thread.
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace platform::os {

enum class Stream { Inherit, Null };

struct SpawnOptions {
    std::string program{};           // found on PATH when it holds no "/"
    std::vector<std::string> args{}; // without the program's own name
    std::vector<std::pair<std::string, std::string>> env_set{};  // set for the child only
    Stream stdin_stream = Stream::Inherit;
    Stream stdout_stream = Stream::Inherit;
    Stream stderr_stream = Stream::Inherit;
};

struct ExitStatus {
    bool exited = false;   // ended by a normal exit
    int code = 0;          // exit code when exited
    int signal = 0;        // signal number when killed
    [[nodiscard]] bool success() const noexcept { return exited && code == 0; }
};

// Error texts: the operating system's ("No such file or directory (os error 2)"), or
// "nul byte found in provided data" when the program or an argument holds U+0000.

// Starts the child and waits for it.
[[nodiscard]] std::expected<ExitStatus, std::string> run(const SpawnOptions& options);

// Starts the child and waits for it, capturing its standard output (stdout_stream is ignored).
struct Captured {
    ExitStatus status;
    std::string out;
};
[[nodiscard]] std::expected<Captured, std::string> run_capture(const SpawnOptions& options);

// Starts the child and does not wait; answers its process id. The child is reaped when it ends.
[[nodiscard]] std::expected<int, std::string> spawn_detached(const SpawnOptions& options);

// Path of the running program's own file (/proc/self/exe).
[[nodiscard]] std::expected<std::string, std::string> own_executable_path();

}  // namespace platform::os
