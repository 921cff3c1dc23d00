/*
 * Drives Runtime with real threads and checks where tasks, blocking work and continuations run,
 * how the blocking pool grows and shrinks, and what destruction does. Latches and promises force
 * the order of events that each case needs, for instance holding work open while another task must
 * proceed. Many waits are bounded by stuck, so a runtime that makes no progress is reported as a
 * failed expectation.
 */
#include "platform/runtime/runtime.hpp"
#include "platform/os/thread_start.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using platform::runtime::Runtime;
using namespace std::chrono_literals;

// Bound on waits for events that must happen; reaching it means the runtime is stuck.
constexpr auto stuck = 30s;

TEST(Runtime, spawned_tasks_all_run_on_worker_threads) {
    Runtime rt(3);
    constexpr int count = 200;
    std::latch done(count);
    std::atomic<int> ran{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> on_caller{false};
    for (int i = 0; i < count; ++i) {
        rt.spawn([&] {
            on_caller = on_caller || std::this_thread::get_id() == caller;
            ++ran;
            done.count_down();
        });
    }
    // Each task raises ran before counting down, so once the wait returns all 200 increments are
    // visible.
    done.wait();
    EXPECT_EQ(ran.load(), count);
    EXPECT_FALSE(on_caller.load());
}

TEST(Runtime, blocking_work_leaves_the_only_worker_free) {
    Runtime rt(1);
    std::promise<std::thread::id> worker_id;
    rt.spawn([&] { worker_id.set_value(std::this_thread::get_id()); });
    // Learns the single worker's thread id first, to compare the later steps against it.
    const auto worker = worker_id.get_future().get();

    std::latch release(1);
    std::promise<std::pair<int, std::thread::id>> answer;
    std::atomic<std::thread::id> blocking_thread{};
    rt.spawn([&] {
        rt.spawn_blocking<int>(
            [&] {
                blocking_thread = std::this_thread::get_id();
                release.wait();  // released by a task that needs the worker
                return 42;
            },
            [&](std::optional<int> v) {
                // A missing result becomes -1, which cannot be mistaken for the expected 42.
                answer.set_value({v.value_or(-1), std::this_thread::get_id()});
            });
    });
    // This task needs the only worker. Had the blocking work been run there, it would wait for a
    // release that could never come.
    rt.spawn([&] { release.count_down(); });

    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(stuck), std::future_status::ready) << "blocking work held the worker";
    const auto [value, then_thread] = future.get();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(then_thread, worker);  // the continuation runs on the worker pool
    EXPECT_NE(blocking_thread.load(), worker);
}

TEST(Runtime, continuation_gets_nothing_when_the_work_throws) {
    Runtime rt(1);
    std::promise<std::optional<std::string>> answer;
    // The explicit return type is needed because a lambda that only throws would otherwise return
    // void.
    rt.spawn_blocking<std::string>([]() -> std::string { throw std::runtime_error("lost"); },
                                   [&](std::optional<std::string> v) { answer.set_value(std::move(v)); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(stuck), std::future_status::ready);
    EXPECT_FALSE(future.get().has_value());

    // A move-only result arrives whole.
    std::promise<int> got;
    rt.spawn_blocking<std::unique_ptr<int>>([] { return std::make_unique<int>(7); },
                                            [&](std::optional<std::unique_ptr<int>> v) {
                                                // Tests the optional and then the pointer inside it,
                                                // so either one being empty gives -1 and not a null
                                                // dereference.
                                                got.set_value(v && *v ? **v : -1);
                                            });
    EXPECT_EQ(got.get_future().get(), 7);
}

TEST(Runtime, blocking_pool_grows_for_jobs_that_wait_on_each_other) {
    Runtime rt(1);
    constexpr int jobs = 4;
    // No job passes this latch until all four have arrived, so a pool that stopped at three
    // threads would leave every job waiting.
    std::latch all_running(jobs);
    std::latch finished(jobs);
    for (int i = 0; i < jobs; ++i) {
        rt.run_on_blocking_pool([&] {
            all_running.arrive_and_wait();  // needs every job on a thread of its own
            finished.count_down();
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + stuck;
    // A latch has no timed wait, so it is polled against the deadline.
    while (!finished.try_wait() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(finished.try_wait()) << "blocking pool did not grow";
    // Read straight after the jobs end, while their threads are still counted; it holds only as
    // long as idle threads have not yet retired.
    EXPECT_GE(rt.blocking_threads(), static_cast<std::size_t>(jobs));
}

TEST(Runtime, idle_blocking_threads_retire_and_new_ones_start_on_demand) {
    Runtime rt(1, 1ms);
    for (int round = 0; round < 3; ++round) {
        std::promise<void> ran;
        rt.run_on_blocking_pool([&] { ran.set_value(); });
        ran.get_future().get();
        const auto deadline = std::chrono::steady_clock::now() + stuck;
        // The count must reach zero before the next round, so that rounds 1 and 2 have to start a
        // new thread and cannot reuse an idle one.
        while (rt.blocking_threads() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(rt.blocking_threads(), 0u) << "round " << round;
    }
}

TEST(Runtime, destruction_joins_running_work_and_drops_queued_tasks) {
    std::atomic<bool> task_done{false};
    std::atomic<bool> job_done{false};
    std::atomic<bool> queued_ran{false};
    auto owned = std::make_shared<int>(0);
    {
        // The inner scope destroys the runtime before the checks below, while the flags its work
        // writes to live on outside.
        Runtime rt(1);
        std::latch started(2);
        rt.spawn([&] {
            started.count_down();
            std::this_thread::sleep_for(20ms);
            task_done = true;
        });
        rt.run_on_blocking_pool([&] {
            started.count_down();
            std::this_thread::sleep_for(20ms);
            job_done = true;
        });
        // Both pieces of work must be running before destruction begins; otherwise they could
        // still be queued and be dropped like the last task.
        started.wait();
        // The copy of owned raises its use count to 2 until this closure is destroyed.
        rt.spawn([&, owned] { queued_ran = true; });  // waits behind the busy worker
    }
    EXPECT_TRUE(task_done.load());
    EXPECT_TRUE(job_done.load());
    EXPECT_FALSE(queued_ran.load());
    EXPECT_EQ(owned.use_count(), 1);  // the dropped task released what it owned
}

TEST(Runtime, a_throwing_task_does_not_stop_its_worker) {
    Runtime rt(1);
    rt.spawn([] { throw std::runtime_error("task failed"); });
    std::promise<void> after;
    // With one worker, this task can only run if the thread survived the exception before it.
    rt.spawn([&] { after.set_value(); });
    auto future = after.get_future();
    EXPECT_EQ(future.wait_for(stuck), std::future_status::ready);
}

}  // namespace

namespace {

TEST(Runtime, is_idle_only_once_a_task_its_blocking_work_and_its_continuation_have_ended) {
    Runtime rt(2);
    EXPECT_TRUE(rt.idle());
    std::latch in_blocking(1);
    std::latch release_blocking(1);
    std::latch in_then(1);
    std::latch release_then(1);
    rt.spawn([&] {
        rt.spawn_blocking<int>(
            [&]() -> int {
                in_blocking.count_down();
                release_blocking.wait();
                // The throw also covers the failing path: the continuation still runs, with an
                // empty optional, and counts as activity.
                throw std::runtime_error("ends without a result");
            },
            [&](std::optional<int>) {
                in_then.count_down();
                release_then.wait();
            });
    });
    in_blocking.wait();
    EXPECT_FALSE(rt.idle());  // the task is done; its blocking work runs
    release_blocking.count_down();
    in_then.wait();
    EXPECT_FALSE(rt.idle());  // the continuation runs
    release_then.count_down();
    // The continuation still has to return after its release, so idle may turn true a little
    // later.
    const auto deadline = std::chrono::steady_clock::now() + stuck;
    while (!rt.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(rt.idle());
}

TEST(RuntimeDeathTest, a_thread_that_cannot_start_ends_the_process_with_the_text) {
    // This style starts the test program afresh for the child instead of only forking, which
    // matters in a process that has used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(platform::os::fatal_thread_failure(), "^failed to spawn thread\n$");
}

}  // namespace
