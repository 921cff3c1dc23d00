#pragma once
// A child process of a test, with optional pipes to its standard input and output. The
// owner kills (SIGKILL) and reaps it at the end unless it was waited for. One thread.
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

enum class Stream { Inherit, Pipe, Null };

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOptions {
    explicit ChildOptions(std::vector<std::string> argv_, EnvChanges env_ = {}, Stream in_ = Stream::Null,
                          Stream out_ = Stream::Inherit, Stream err_ = Stream::Inherit)
        : argv(std::move(argv_)), env(std::move(env_)), in(in_), out(out_), err(err_) {}

    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    EnvChanges env;                 // over this process's environment: a value sets, nullopt unsets
    Stream in;
    Stream out;
    Stream err;  // Pipe is taken as Null
};

class Child {
public:
    [[nodiscard]] static std::expected<Child, std::string> spawn(const ChildOptions& options);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    bool write_stdin(std::string_view bytes);
    void close_stdin();
    // One line of standard output without its line feed; nullopt at its end.
    [[nodiscard]] std::optional<std::string> read_line();
    // The rest of standard output.
    [[nodiscard]] std::string read_all();
    // Waits for the end: the exit status, or 128 + the signal's number.
    int wait();
    // SIGTERM, then waits.
    int terminate();

private:
    Child() = default;
    void reset() noexcept;

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

}  // namespace test_support
