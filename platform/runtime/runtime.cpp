#include "platform/runtime/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/thread_start.hpp"

namespace platform::runtime {

namespace {

using Job = std::move_only_function<void()>;

// A job that throws is dropped with what it owns; the thread goes on.
void run_guarded(Job& job) noexcept {
    try {
        job();
    } catch (...) {
    }
}

// The fixed pool: `count` threads take tasks in order of arrival.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t count) {
        threads_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            threads_.push_back(os::start_thread([this] { run(); }));
        }
    }

    void push(Job job) {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            return;  // `job` is dropped here, outside the lock
        }
        queue_.push_back(std::move(job));
        lock.unlock();
        wake_.notify_one();
    }

    // Running tasks end; queued ones are dropped.
    void stop() {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        wake_.notify_all();
        for (auto& t : threads_) {
            t.join();
        }
        threads_.clear();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_guarded(job);
            job = nullptr;  // release what the task owned before taking the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The growing pool: a thread is started whenever a job finds no idle thread for it; a
// thread idle for `keep_alive` retires. Retired threads are joined by the next start and
// by stop().
class BlockingPool {
public:
    explicit BlockingPool(std::chrono::milliseconds keep_alive) : keep_alive_(keep_alive) {}

    void push(Job job) {
        std::vector<std::thread> finished;
        {
            std::unique_lock lock(mutex_);
            if (stopping_) {
                lock.unlock();
                return;
            }
            queue_.push_back(std::move(job));
            if (idle_ >= queue_.size()) {
                wake_.notify_one();
            } else {
                auto t = os::start_thread([this] { run(); });
                const auto id = t.get_id();
                live_.emplace(id, std::move(t));
                finished.swap(retired_);
            }
        }
        for (auto& t : finished) {
            t.join();
        }
    }

    [[nodiscard]] std::size_t thread_count() {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

    void stop() {
        std::deque<Job> dropped;
        std::map<std::thread::id, std::thread> live;
        std::vector<std::thread> finished;
        {
            // Once stopping, no thread retires, so live_ and retired_ hold every thread.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
            live.swap(live_);
            finished.swap(retired_);
        }
        wake_.notify_all();
        dropped.clear();
        for (auto& [id, t] : live) {
            t.join();
        }
        for (auto& t : finished) {
            t.join();
        }
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool woken = wake_.wait_for(lock, keep_alive_,
                                              [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) {
                return;
            }
            if (!woken) {
                retire();
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_guarded(job);
            job = nullptr;
            lock.lock();
        }
    }

    // Under the lock: hands this thread's own handle to whoever joins next.
    void retire() {
        const auto it = live_.find(std::this_thread::get_id());
        if (it != live_.end()) {
            retired_.push_back(std::move(it->second));
            live_.erase(it);
        }
    }

    const std::chrono::milliseconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::map<std::thread::id, std::thread> live_;
    std::vector<std::thread> retired_;
};

}  // namespace

struct Runtime::Pools {
    Pools(std::size_t workers, std::chrono::milliseconds keep_alive)
        : blocking(keep_alive), tasks(workers == 0 ? 1 : workers) {}
    std::atomic<std::size_t> pending{0};  // jobs pushed and not yet released
    BlockingPool blocking;
    WorkerPool tasks;
};

namespace {

// Counts a job from its push until it is released, run or dropped.
class PendingCount {
public:
    explicit PendingCount(std::atomic<std::size_t>& pending) noexcept : pending_(&pending) { ++*pending_; }
    PendingCount(PendingCount&& other) noexcept : pending_(std::exchange(other.pending_, nullptr)) {}
    PendingCount& operator=(PendingCount&&) = delete;
    ~PendingCount() {
        if (pending_ != nullptr) --*pending_;
    }

private:
    std::atomic<std::size_t>* pending_;
};

Job counted(std::atomic<std::size_t>& pending, Job job) {
    return [count = PendingCount(pending), job = std::move(job)]() mutable { job(); };
}

}  // namespace

Runtime::Runtime(std::size_t workers, std::chrono::milliseconds blocking_keep_alive)
    : pools_(std::make_unique<Pools>(workers, blocking_keep_alive)) {}

Runtime::~Runtime() {
    // Workers first, so that continuations of blocking work still running are dropped.
    pools_->tasks.stop();
    pools_->blocking.stop();
}

void Runtime::spawn(std::move_only_function<void()> task) {
    pools_->tasks.push(counted(pools_->pending, std::move(task)));
}

void Runtime::run_on_blocking_pool(std::move_only_function<void()> work) {
    pools_->blocking.push(counted(pools_->pending, std::move(work)));
}

bool Runtime::idle() const { return pools_->pending.load() == 0; }

std::size_t Runtime::blocking_threads() const {
    return pools_->blocking.thread_count();
}

}  // namespace platform::runtime
