#pragma once
// A child process of a test with its standard output and error captured as they arrive, so
// a test can wait for a line the child writes. Each child leads its own process group:
// stopping it also ends what it started (the web engine's helper processes). Owned by one
// test; a reader thread of its own fills the captured text.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using Clock = std::chrono::steady_clock;

// How long a test waits for something the program does before it fails. Generous: the
// sanitized program and the web engine start slowly on a loaded machine. Only a bound for
// failures; nothing is timed.
inline constexpr std::chrono::seconds wait_limit{45};

// Changes of an environment: a value sets the variable, nothing unsets it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `base` (NAME=value entries) with `changes` applied; a variable that is set goes last.
[[nodiscard]] std::vector<std::string> with_changes(std::vector<std::string> base, const EnvChanges& changes);
// This process's environment with `changes` applied.
[[nodiscard]] std::vector<std::string> process_environment(const EnvChanges& changes = {});

enum class StdinEnd { Close, KeepOpen };

struct SpawnOptions {
    std::vector<std::string> argv;           // argv[0] is found on the test's own PATH
    std::vector<std::string> env;            // the child's whole environment, NAME=value
    std::optional<std::string> stdin_text;   // written to standard input; else /dev/null
    // Close: at once after the text. KeepOpen: until close_stdin(), for a child that waits
    // for the end of its input.
    StdinEnd stdin_end = StdinEnd::Close;
};

class SpawnedProcess {
public:
    [[nodiscard]] static std::expected<SpawnedProcess, std::string> spawn(SpawnOptions options);

    SpawnedProcess(SpawnedProcess&&) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&&) noexcept;
    ~SpawnedProcess();  // stops the process group

    [[nodiscard]] pid_t pid() const;
    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

    // Waits until the captured stream holds `text` at or after byte `from`; answers the offset
    // just past the first such occurrence, or nothing when the limit passed first.
    [[nodiscard]] std::optional<std::size_t> wait_out(std::string_view text, std::size_t from = 0,
                                                      Clock::duration limit = wait_limit) const;
    [[nodiscard]] std::optional<std::size_t> wait_err(std::string_view text, std::size_t from = 0,
                                                      Clock::duration limit = wait_limit) const;

    // The exit code (128 + signal when a signal ended it), or nothing while it still runs
    // after `limit`.
    [[nodiscard]] std::optional<int> wait_exit(Clock::duration limit = wait_limit);
    [[nodiscard]] bool running();

    // Ends the child's standard input (kept open with StdinEnd::KeepOpen).
    void close_stdin();

    // SIGTERM to the group, SIGKILL after a grace period; reaps the child.
    void stop();

private:
    struct State;
    explicit SpawnedProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a child to its end (stopped and failed after `limit`).
[[nodiscard]] std::expected<Finished, std::string> run_to_end(SpawnOptions options,
                                                              Clock::duration limit = wait_limit);

// The children of `parent` whose process name holds `name_part` (a name in /proc is cut to
// 15 bytes).
[[nodiscard]] std::vector<pid_t> child_processes(pid_t parent, std::string_view name_part);

}  // namespace test_support
