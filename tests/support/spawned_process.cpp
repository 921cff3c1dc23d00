/*
 * Starts a child with its output on pipes, collects that output on a reader thread, and ends the
 * child together with its process group. spawn builds the pipes and a heap-held State, then starts
 * read_loop, which appends to the two texts and wakes the waiters. wait_out and wait_err search
 * those texts under the mutex, while the exit code comes from polling waitpid in reap. stop has to
 * run before a State is destroyed, because it joins the reader; the destructor and the move
 * assignment see to that.
 */
#include "tests/support/spawned_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/os/os_error.hpp"
#include "platform/os/unique_fd.hpp"
#include "platform/os/write_all.hpp"

extern char** environ;

namespace test_support {
namespace {

using platform::os::UniqueFd;

// The read end comes first, the write end second. Close-on-exec keeps the ends out of the children
// spawned; the copies made with dup2 for the standard streams do not carry the flag and stay open.
std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(platform::os::last_os_error_text());
    return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Follows the shell's convention: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// An entry without '=' is its own name: find answers npos and substr then takes the whole text.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> with_changes(std::vector<std::string> base, const EnvChanges& changes) {
    for (const auto& [name, value] : changes) {
        // Every old entry of the name goes first, so duplicates in the base vanish and the last
        // change of a name wins. {A=1, B=2} with A set to 3 becomes {B=2, A=3}.
        std::erase_if(base, [&](const std::string& entry) { return name_of(entry) == name; });
        if (value) base.push_back(name + "=" + *value);
    }
    return base;
}

std::vector<std::string> process_environment(const EnvChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return with_changes(std::move(entries), changes);
}

// Shared by the owner and the reader thread; the mutex guards the texts and the exit code.
struct SpawnedProcess::State {
    // Also the id of the child's process group, which is why stop signals -pid.
    pid_t pid = -1;
    UniqueFd out_read;
    UniqueFd err_read;
    UniqueFd in_write;    // standard input while it is kept open
    UniqueFd wake_read;   // the reader leaves when this pipe becomes readable
    UniqueFd wake_write;
    std::thread reader;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string out;
    std::string err;
    std::optional<int> exit_code;
    bool stopped = false;
    bool drained = false;  // the reader saw the end of both streams

    void read_loop() {
        read_streams();
        {
            std::lock_guard lock(mutex);
            // Set however read_streams came to leave, also after a wake or a failed poll, so that
            // no waiter sits out its whole limit for text that nobody will read.
            drained = true;
        }
        changed.notify_all();
    }

    void read_streams() {
        std::array<pollfd, 3> fds{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}}};
        std::array<char, 8192> buffer{};
        int open_streams = 2;
        while (open_streams > 0) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the streams: once woken, the reader leaves even if output is
            // pending. That is why stop first waits for drained.
            if (fds[2].revents != 0) return;
            for (int i = 0; i < 2; ++i) {
                // A closed stream has fd -1, which poll skips. Any event counts, not just POLLIN,
                // because a hang-up may be reported alone and the read below then finds the end of
                // file.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (got <= 0) {
                    if (got < 0 && errno == EINTR) continue;
                    fds[i].fd = -1;
                    --open_streams;
                    continue;
                }
                {
                    // Held for the append only, so the texts stay readable while poll or read
                    // blocks.
                    std::lock_guard lock(mutex);
                    (i == 0 ? out : err).append(buffer.data(), static_cast<std::size_t>(got));
                }
                changed.notify_all();
            }
        }
    }

    // The member pointer picks out or err. With from 0 and "ready" first found at byte 10, the
    // answer is 15, which can serve as the next call's from to look for a later occurrence.
    std::optional<std::size_t> wait_text(const std::string State::*stream, std::string_view text, std::size_t from,
                                         Clock::duration limit) const {
        std::unique_lock lock(mutex);
        std::optional<std::size_t> found;
        // Each wake searches again from the same offset, not just the new bytes, because the text
        // may arrive split over two reads.
        changed.wait_for(lock, limit, [&] {
            const std::string& s = this->*stream;
            const std::size_t at = from > s.size() ? std::string::npos : s.find(text, from);
            // After the end of the streams this ends the wait at once with found still empty, so
            // the caller gets nothing before the limit is up.
            if (at == std::string::npos) return drained;  // nothing more can come
            found = at + text.size();
            return true;
        });
        return found;
    }

    // Non-blocking reap; true once the child has ended.
    bool reap() {
        // A reaped child must not be waited for again: the kernel has released its pid.
        if (exit_code) return true;
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            std::lock_guard lock(mutex);
            exit_code = decode_status(status);
            return true;
        }
        return got < 0;  // not our child any more: nothing to wait for
    }

    void stop() {
        if (!stopped) {
            // Set before any signal, so a second stop sends none and goes straight to the reader,
            // which is no longer joinable once it has been joined.
            stopped = true;
            if (!reap()) {
                ::kill(-pid, SIGTERM);
                // Polls every 10 ms for up to five seconds, so a child that obeys SIGTERM is
                // noticed soon after it ends.
                const auto deadline = Clock::now() + std::chrono::seconds(5);
                while (!reap() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!reap()) {
                    ::kill(-pid, SIGKILL);
                    int status = 0;
                    // Can block without a limit, since SIGKILL can be neither caught nor ignored.
                    if (::waitpid(pid, &status, 0) == pid) {
                        std::lock_guard lock(mutex);
                        exit_code = decode_status(status);
                    }
                }
            }
            // Whatever the child left in its group (the engine's helpers) goes too.
            ::kill(-pid, SIGKILL);
        }
        if (reader.joinable()) {
            {
                // What the child wrote before it ended is still to be read.
                std::unique_lock lock(mutex);
                // Bounded, because a descendant that moved to another process group survives the
                // kill and may hold a write end open, so the end of file might not come.
                changed.wait_for(lock, std::chrono::seconds(2), [&] { return drained; });
            }
            const char byte = 1;
            // One byte makes the wake pipe readable and ends the reader's endless poll; without it
            // the join could hang on a stream that stays open.
            [[maybe_unused]] const ssize_t wrote = ::write(wake_write.get(), &byte, 1);
            reader.join();
        }
    }
};

SpawnedProcess::SpawnedProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpawnedProcess::SpawnedProcess(SpawnedProcess&&) noexcept = default;
// The child held so far is stopped first: destroying its State with a joinable thread would
// terminate the program. A moved-from object has a null state_, hence the checks here and in the
// destructor.
SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        if (state_) state_->stop();
        state_ = std::move(other.state_);
    }
    return *this;
}
SpawnedProcess::~SpawnedProcess() {
    if (state_) state_->stop();
}

std::expected<SpawnedProcess, std::string> SpawnedProcess::spawn(SpawnOptions options) {
    if (options.argv.empty()) return std::unexpected("no program given");
    auto out_pipe = make_pipe();
    auto err_pipe = make_pipe();
    auto in_pipe = make_pipe();
    auto wake_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(out_pipe.error());
    if (!err_pipe) return std::unexpected(err_pipe.error());
    if (!in_pipe) return std::unexpected(in_pipe.error());
    if (!wake_pipe) return std::unexpected(wake_pipe.error());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_text) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe->first.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe->second.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe->second.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets a group of its own (group 0 means its own pid), an empty signal mask and
    // default signal actions. Without the last two it would inherit signals blocked or ignored in
    // the test, and SIGTERM from stop might have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<char*> argv;
    // The pointers lead into options, which is held by value here and so outlives the spawn call.
    for (auto& arg : options.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : options.env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Answers an error number directly instead of setting errno, so that number is what gets
    // turned into text.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::unexpected(options.argv[0] + ": " + platform::os::os_error_text(failed));

    auto state = std::make_unique<State>();
    state->pid = pid;
    state->out_read = std::move(out_pipe->first);
    state->err_read = std::move(err_pipe->first);
    state->wake_read = std::move(wake_pipe->first);
    state->wake_write = std::move(wake_pipe->second);
    // The child's ends close here, so end of file arrives when the child's side closes.
    out_pipe->second.reset();
    err_pipe->second.reset();
    in_pipe->first.reset();
    if (options.stdin_text) {
        // Small texts only (a password, a secret): they fit the pipe's buffer.
        (void)platform::os::write_all(in_pipe->second.get(), *options.stdin_text);
    }
    if (options.stdin_text && options.stdin_end == StdinEnd::KeepOpen) {
        state->in_write = std::move(in_pipe->second);
    } else {
        in_pipe->second.reset();
    }
    // The State lives on the heap and keeps its address when the SpawnedProcess is moved, so the
    // thread's pointer stays valid until stop has joined it.
    State* raw = state.get();
    state->reader = std::thread([raw] { raw->read_loop(); });
    return SpawnedProcess(std::move(state));
}

pid_t SpawnedProcess::pid() const { return state_->pid; }

std::string SpawnedProcess::out() const {
    std::lock_guard lock(state_->mutex);
    return state_->out;
}

std::string SpawnedProcess::err() const {
    std::lock_guard lock(state_->mutex);
    return state_->err;
}

std::optional<std::size_t> SpawnedProcess::wait_out(std::string_view text, std::size_t from, Clock::duration limit) const {
    return state_->wait_text(&State::out, text, from, limit);
}

std::optional<std::size_t> SpawnedProcess::wait_err(std::string_view text, std::size_t from, Clock::duration limit) const {
    return state_->wait_text(&State::err, text, from, limit);
}

std::optional<int> SpawnedProcess::wait_exit(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    // Tries to reap before looking at the clock, so even a zero limit notices a child that has
    // already ended.
    while (!state_->reap()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(state_->mutex);
    return state_->exit_code;
}

bool SpawnedProcess::running() { return !state_->stopped && !state_->reap(); }

void SpawnedProcess::close_stdin() { state_->in_write.reset(); }

void SpawnedProcess::stop() { state_->stop(); }

std::expected<Finished, std::string> run_to_end(SpawnOptions options, Clock::duration limit) {
    // Copied before options is moved away, for the timeout message.
    const std::string name = options.argv.empty() ? std::string() : options.argv.front();
    auto child = SpawnedProcess::spawn(std::move(options));
    if (!child) return std::unexpected(child.error());
    const auto status = child->wait_exit(limit);
    // Leaving here destroys child, which stops the whole group.
    if (!status) return std::unexpected(name + " did not end in time");
    // Let the reader drain what the child wrote before it ended.
    child->stop();
    return Finished{*status, child->out(), child->err()};
}

std::vector<pid_t> child_processes(pid_t parent, std::string_view name_part) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes, and processes that ended meanwhile, give no line and are
        // skipped.
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the name may hold blanks, the last ")" ends it.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        // For "42 (a b) S 7" the brackets are at 3 and 7, so the name is "a b", the parent 7 and
        // the pid 42. Only direct children match.
        if (ppid != parent || line.substr(open + 1, close - open - 1).find(name_part) == std::string::npos) continue;
        found.push_back(static_cast<pid_t>(std::stol(line.substr(0, open))));
    }
    return found;
}

}  // namespace test_support
