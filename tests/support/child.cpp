/*
 * Starts a program with posix_spawnp and keeps its pid and the parent's ends of up to two pipes.
 * Spawning builds the argument and environment arrays, routes descriptors 0 to 2, then closes the
 * child's pipe ends in the parent. The two readers share one buffer, so they can be mixed. The
 * value -1 marks a pid or descriptor as absent, which keeps cleanup from acting twice.
 */
#include "tests/support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/os/write_all.hpp"

extern char** environ;

namespace test_support {
namespace {

// Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without one is dropped.
// Changes apply in order: the last one for a name wins.
std::vector<std::string> merged_environment(const ChildOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string_view::npos) vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The result points into the strings of texts, which must outlive it and stay unchanged. The
// closing null ends the array for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 137.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

std::expected<Child, std::string> Child::spawn(const ChildOptions& options) {
    if (options.argv.empty()) return std::unexpected(std::string("no program"));
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    // Close-on-exec keeps the pipes' original descriptors out of the child, while the dup2 copies
    // lose the flag and survive. Otherwise the child would hold the write end of its own input and
    // never see it end.
    if (options.in == Stream::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (options.out == Stream::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto route = [&](Stream stream, int target, int pipe_end) {
        if (stream == Stream::Pipe && pipe_end >= 0) {
            posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
        } else if (stream != Stream::Inherit) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    };
    route(options.in, 0, in_pipe[0]);
    route(options.out, 1, out_pipe[1]);
    route(options.err == Stream::Pipe ? Stream::Null : options.err, 2, -1);

    std::vector<std::string> argv_texts = options.argv;
    std::vector<std::string> env_texts = merged_environment(options);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (in_pipe[0] >= 0) ::close(in_pipe[0]);
    // With the parent's copy of the write end left open, reading the child's output would never
    // reach its end.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (error != 0) {
        if (in_pipe[1] >= 0) ::close(in_pipe[1]);
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        return std::unexpected(options.argv[0] + ": " + std::strerror(error));
    }
    Child child;
    child.pid_ = pid;
    child.in_ = in_pipe[1];
    child.out_ = out_pipe[0];
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      buffered_(std::move(other.buffered_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, -1);
        in_ = std::exchange(other.in_, -1);
        out_ = std::exchange(other.out_, -1);
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

Child::~Child() { reset(); }

void Child::reset() noexcept {
    close_stdin();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    // The guard matters: kill with -1 would signal every process this one may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

bool Child::write_stdin(std::string_view bytes) {
    // Without a pipe, writing nothing succeeds and writing anything else fails.
    return in_ >= 0 ? platform::os::write_all(in_, bytes).has_value() : bytes.empty();
}

void Child::close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

std::optional<std::string> Child::read_line() {
    for (;;) {
        // With "a\nbc" buffered this returns "a" and keeps "bc", which comes out as the last line
        // if the output ends there. A read error other than EINTR counts as the end.
        if (const auto eol = buffered_.find('\n'); eol != std::string::npos) {
            std::string line = buffered_.substr(0, eol);
            buffered_.erase(0, eol + 1);
            return line;
        }
        char chunk[512];
        const ssize_t n = out_ >= 0 ? ::read(out_, chunk, sizeof chunk) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (buffered_.empty()) return std::nullopt;
            return std::exchange(buffered_, {});
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string Child::read_all() {
    // Bytes that read_line() took in beyond its last line come first.
    std::string all = std::exchange(buffered_, {});
    char chunk[4096];
    for (;;) {
        const ssize_t n = out_ >= 0 ? ::read(out_, chunk, sizeof chunk) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

int Child::wait() {
    // A call after a successful wait returns -1. The pipes are not touched here: a child that
    // reads to the end of its input needs close_stdin() first.
    if (pid_ <= 0) return -1;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    pid_ = -1;
    return status_of(raw);
}

int Child::terminate() {
    // A child that dies from this signal gives 143 (128 + 15); one that handles it and exits gives
    // its own exit code.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return wait();
}

}  // namespace test_support
