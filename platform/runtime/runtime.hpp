#pragma once
// The asynchronous runtime: a fixed pool of worker threads for command tasks and a separate
// growing pool for blocking work. One instance per process, owned by whoever starts it
// (the window shell); every member is safe to call from any thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform::runtime {

class Runtime {
public:
    // Starts `workers` task threads (at least one); the blocking pool grows on demand and a
    // blocking thread idle for `blocking_keep_alive` retires. A thread that cannot be started
    // is fatal: "failed to spawn thread" on standard error, process ends.
    explicit Runtime(std::size_t workers,
                     std::chrono::milliseconds blocking_keep_alive = std::chrono::seconds(10));
    // Stops taking work and joins every thread: running tasks and jobs end, queued ones are
    // dropped unrun (with what they own). Not to be called from a task or a blocking job.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task once on a worker thread; fire and forget. A task that throws is dropped.
    void spawn(std::move_only_function<void()> task);

    // Runs `work` on the blocking pool, then `then` on a worker thread with its result, or
    // with nullopt when the work ended without one (it threw). Never blocks the caller, so a
    // task hands its blocking work over instead of holding its worker. Work dropped unrun at
    // shutdown drops `then` unrun as well.
    template <class T>
    void spawn_blocking(std::move_only_function<T()> work,
                        std::move_only_function<void(std::optional<T>)> then);

    // Raw form: the blocking pool runs `work`, which must not throw.
    void run_on_blocking_pool(std::move_only_function<void()> work);

    // Threads of the blocking pool alive now.
    [[nodiscard]] std::size_t blocking_threads() const;

    // No task and no blocking work is queued or running (a blocking job's continuation counts
    // from before the job ends).
    [[nodiscard]] bool idle() const;

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

template <class T>
void Runtime::spawn_blocking(std::move_only_function<T()> work,
                             std::move_only_function<void(std::optional<T>)> then) {
    run_on_blocking_pool([this, work = std::move(work), then = std::move(then)]() mutable {
        std::optional<T> result;
        try {
            result.emplace(work());
        } catch (...) {
            result.reset();
        }
        spawn([then = std::move(then), result = std::move(result)]() mutable {
            then(std::move(result));
        });
    });
}

}  // namespace platform::runtime
