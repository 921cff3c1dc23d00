/*
 * Starts child programs with posix_spawnp and collects how they end, in one of three ways: wait at
 * once, read the child's standard output to its end and then wait, or return the pid and leave the
 * wait to a background thread. All three start the child through one function, which refuses texts
 * with NUL bytes and then sets up signals, standard streams, arguments and environment. Failures
 * come back as text in the expected result. The background reaper is the only state shared between
 * calls: a list of children under a mutex, and an eventfd that tells its thread the list has
 * grown. The path of the running executable is read here as well.
 */
#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/os_error.hpp"
#include "platform/os/thread_start.hpp"
#include "platform/os/unique_fd.hpp"

extern char** environ;

namespace platform::os {

namespace {

constexpr std::string_view nul_byte_text = "nul byte found in provided data";
constexpr const char* null_device = "/dev/null";

// posix_spawn's attribute and file-action objects, destroyed on every exit path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t* attr() noexcept { return &attr_; }
    posix_spawn_file_actions_t* actions() noexcept { return &actions_; }

private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
};

[[nodiscard]] bool holds_nul(std::string_view s) noexcept {
    return s.find('\0') != std::string_view::npos;
}

// Covers each text that reaches posix_spawnp as a C string. Such a string ends at its first NUL,
// so without this check the child would be given a shortened text.
[[nodiscard]] bool any_nul(const SpawnOptions& options) noexcept {
    if (holds_nul(options.program)) {
        return true;
    }
    for (const auto& a : options.args) {
        if (holds_nul(a)) {
            return true;
        }
    }
    for (const auto& [name, value] : options.env_set) {
        if (holds_nul(name) || holds_nul(value)) {
            return true;
        }
    }
    return false;
}

// The child's environment: ours, with the options' variables replaced or added.
[[nodiscard]] std::vector<std::string> child_environment(const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' counts as a name in full, because substr takes npos as "to the
        // end". Whole names are compared, so setting PATH leaves PATH_EXTRA alone.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& set : options.env_set) {
            replaced = replaced || set.first == name;
        }
        if (!replaced) {
            env.emplace_back(entry);
        }
    }
    // Added after the filtered copy, so an inherited HOME=/a with HOME set to /b leaves just
    // HOME=/b.
    for (const auto& [name, value] : options.env_set) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The null-terminated array that exec expects. It borrows the strings' storage, so `texts` must
// outlive the result and stay unchanged while it is in use.
[[nodiscard]] std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// One standard descriptor, what the options ask for it, and how to open the null device in its
// place.
struct StreamPlan {
    int fd;
    Stream stream;
    int open_flags;
};

// Starts the child; `capture_fd`, when given, becomes its standard output.
[[nodiscard]] std::expected<pid_t, std::string> start(const SpawnOptions& options,
                                                      int capture_fd = -1) {
    if (any_nul(options)) {
        return std::unexpected(std::string(nul_byte_text));
    }
    SpawnSetup setup;
    // The child starts with no blocked signals and the default SIGPIPE action, whatever
    // the calling thread had.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(setup.attr(), &empty);
    posix_spawnattr_setsigdefault(setup.attr(), &defaults);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const StreamPlan plans[] = {
        {STDIN_FILENO, options.stdin_stream, O_RDONLY},
        {STDOUT_FILENO, options.stdout_stream, O_WRONLY},
        {STDERR_FILENO, options.stderr_stream, O_WRONLY},
    };
    for (const auto& plan : plans) {
        // Capturing wins over the option for standard output. A stream that is neither captured
        // nor Null gets no action, so the child inherits ours.
        if (plan.fd == STDOUT_FILENO && capture_fd >= 0) {
            // The copy that dup2 makes is not close-on-exec, so it survives the exec while the
            // pipe's original ends close.
            posix_spawn_file_actions_adddup2(setup.actions(), capture_fd, STDOUT_FILENO);
        } else if (plan.stream == Stream::Null) {
            posix_spawn_file_actions_addopen(setup.actions(), plan.fd, null_device,
                                             plan.open_flags, 0);
        }
    }

    std::vector<std::string> argv_texts;
    argv_texts.reserve(options.args.size() + 1);
    // By convention argv[0] is the program itself, so the options' arguments start at argv[1].
    argv_texts.push_back(options.program);
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = pointers(argv_texts);

    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    // With nothing to set, the child gets our environment directly, with no copy made.
    char** env = environ;
    if (!options.env_set.empty()) {
        env_texts = child_environment(options);
        envp = pointers(env_texts);
        env = envp.data();
    }

    pid_t pid = -1;
    // posix_spawnp answers the exec failure's errno itself.
    const int rc = posix_spawnp(&pid, options.program.c_str(), setup.actions(), setup.attr(),
                                argv.data(), env);
    // The error is the return value, not errno.
    if (rc != 0) {
        return std::unexpected(os_error_text(rc));
    }
    return pid;
}

// Blocks until the child ends, starting again when a signal interrupts the wait. An exit with code
// 3 gives exited and code 3; a child killed by SIGKILL gives signal 9 and leaves code alone.
[[nodiscard]] std::expected<ExitStatus, std::string> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(last_os_error_text());
        }
    }
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

// Reaps the children that nobody waits for. One thread watches a pidfd per child and
// collects each one by its own pid, so children that other code waits for are never
// touched. Created on first use and never destroyed (its thread runs until the process
// ends).
class Reaper {
public:
    static Reaper& instance() {
        // A local static is initialised once even when several threads arrive together, so they
        // share one reaper.
        static Reaper* reaper = new Reaper();  // never deleted: its thread outlives statics
        return *reaper;
    }

    void watch(pid_t pid) {
        // The raw call: the C library's declaration lacks C linkage in this release.
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // Without the eventfd the constructor started no polling thread, so a listed child would
        // never be collected.
        if (pidfd.get() < 0 || wake_.get() < 0) {
            reap_on_own_thread(pid);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            children_.push_back({pid, std::move(pidfd)});
        }
        // The thread polls a snapshot of the list, so it must be woken to see the new child. The
        // write follows the insertion so that the woken thread finds it there.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }

private:
    struct Child {
        pid_t pid;
        UniqueFd pidfd;
    };

    // The other members are initialised before this body runs, so the new thread finds the mutex
    // and the list ready.
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_.get() >= 0) {
            start_thread([this] { run(); }).detach();
        }
    }

    // Without pidfds (an older kernel) each such child gets a thread that waits for it.
    static void reap_on_own_thread(pid_t pid) {
        start_thread([pid] { (void)wait_for(pid); }).detach();
    }

    [[noreturn]] void run() {
        std::vector<pollfd> fds;
        std::vector<pid_t> pids;
        for (;;) {
            // Slot 0 is the wake descriptor, so fds[i] belongs to pids[i - 1]. Both are rebuilt
            // each round under the lock, which is released before poll so that watch() can add
            // children meanwhile.
            fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
            pids.clear();
            {
                std::lock_guard lock(mutex_);
                for (const auto& c : children_) {
                    fds.push_back(pollfd{c.pidfd.get(), POLLIN, 0});
                    pids.push_back(c.pid);
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;  // EINTR
            }
            if ((fds[0].revents & POLLIN) != 0) {
                // Reading sets the counter back to zero; otherwise poll would return at once every
                // time. One read answers any number of wake-ups, as the whole list is taken again.
                std::uint64_t count = 0;
                [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                int status = 0;
                // A pidfd turns readable when its process ends. WNOHANG keeps one child from
                // holding up the rest: 0 means it has not ended, and it stays listed.
                const pid_t got = ::waitpid(pids[i - 1], &status, WNOHANG);
                if (got == 0) {
                    continue;
                }
                std::lock_guard lock(mutex_);
                // Reached on a failed wait as well, as when the child was already collected
                // elsewhere. Kept in the list, its readable pidfd would end every poll
                // immediately.
                std::erase_if(children_, [&](const Child& c) { return c.pid == pids[i - 1]; });
            }
        }
    }

    UniqueFd wake_;
    std::mutex mutex_;
    std::vector<Child> children_;
};

}  // namespace

std::expected<ExitStatus, std::string> run(const SpawnOptions& options) {
    auto pid = start(options);
    if (!pid) {
        return std::unexpected(std::move(pid.error()));
    }
    return wait_for(*pid);
}

std::expected<Captured, std::string> run_capture(const SpawnOptions& options) {
    int ends[2];
    // Close-on-exec keeps both ends out of programs that other threads start; a stray copy of the
    // writer would delay the end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(last_os_error_text());
    }
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    auto pid = start(options, write_end.get());
    write_end.reset();  // the child holds the only writer now: end of file when it ends
    if (!pid) {
        return std::unexpected(std::move(pid.error()));
    }

    Captured captured;
    char buf[4096];
    // Output is read to its end before the wait. The other way round, a child that filled the pipe
    // would block on its write and never exit.
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            captured.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    auto status = wait_for(*pid);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    captured.status = *status;
    return captured;
}

// The child may already have ended and been reaped when the caller gets the pid, so the number
// alone does not prove that it still runs.
std::expected<int, std::string> spawn_detached(const SpawnOptions& options) {
    auto pid = start(options);
    if (!pid) {
        return std::unexpected(std::move(pid.error()));
    }
    Reaper::instance().watch(*pid);
    return *pid;
}

std::expected<std::string, std::string> own_executable_path() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return std::unexpected(last_os_error_text());
        }
        // readlink cuts a long path without an error and adds no NUL, so a full buffer may mean a
        // cut path. A path of 255 bytes is taken at once; one of 256 is read again with room for
        // 512.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace platform::os
