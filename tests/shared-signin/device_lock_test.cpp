/*
 * Tests the lock file `device.lock` in three settings: the staleness rule on given times, one
 * process against planted files, and spawned probe processes that contend for the same directory.
 * Planted locks get their age from a changed modification time, so no test waits for a lock to
 * grow old. An acquisition is judged by its result and by what it leaves on disk: the text of the
 * file, its kind and whether it exists. A wait of 0 s is used where the lock must be had at the
 * first try.
 */
#include "shared-signin/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared-signin/signin_fixtures.hpp"
#include "tests/support/spawned_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace ss = shared_signin;
using namespace std::chrono_literals;

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the modification time `age` in the past (negative: future); AT_SYMLINK_NOFOLLOW
// ages a link itself.
void set_age(const std::filesystem::path& path, std::chrono::seconds age, int flags = 0) {
    // To the nanosecond: a time cut to whole seconds makes a 19 s lock up to 20 s old, and
    // stale during the wait.
    const auto since_epoch = (std::chrono::system_clock::now() - age).time_since_epoch();
    // Rounding down, not towards zero, keeps the rest between 0 and 999,999,999 ns, the range
    // utimensat accepts, even before the epoch: -1.25 s becomes -2 s and 750,000,000 ns.
    const auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);
    const timespec when{secs.count(), nanos.count()};
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {when, when};
    // A failed ASSERT leaves only this helper: the calling test records the failure and runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0);
}

// Leaves a lock file whose modification time lies `age` in the past (negative: future).
void plant_lock(const std::filesystem::path& dir, std::chrono::seconds age) {
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on the file before
    // its age is set. A later write would move the modification time back to now. The text also
    // lets a test see whether the file was replaced by one holding its own pid.
    std::ofstream(dir / "device.lock") << "1\n";
    set_age(dir / "device.lock", age);
}

TEST(DeviceLock, stale_only_beyond_twenty_seconds) {
    // The current time is read once and passed in, so the limit can be tested exactly: an age of
    // 20 s is still fresh, and one nanosecond more is stale.
    const auto now = std::chrono::system_clock::now();
    EXPECT_FALSE(ss::lock_is_stale(now - 20s, now));
    EXPECT_TRUE(ss::lock_is_stale(now - 20s - 1ns, now));
    EXPECT_FALSE(ss::lock_is_stale(now - 19s, now));
    // A time 5 s ahead gives an age of -5 s, which is below the limit and so not stale.
    EXPECT_FALSE(ss::lock_is_stale(now + 5s, now));
}

TEST(DeviceLock, taken_with_pid_and_private_directory_then_released_once) {
    test_support::TempDir base;
    // This directory does not exist yet, so the acquisition has to make it; the mode checked below
    // is the one it was made with.
    const auto dir = base.path() / "signin";
    auto lock = ss::acquire_device_lock(dir, 0s);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    lock->release();
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    // A second release must not remove a later holder's file.
    std::ofstream(dir / "device.lock") << "other\n";
    lock->release();
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, guard_end_and_move_release_exactly_once) {
    test_support::TempDir dir;
    {
        auto lock = ss::acquire_device_lock(dir.path(), 0s);
        ASSERT_TRUE(lock);
        // From here on only `moved` answers for the file. At the end of the block both guards are
        // destroyed, `moved` first, and the emptied one has nothing left to remove.
        ss::DeviceLock moved = std::move(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "device.lock"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "device.lock"));
}

TEST(DeviceLock, young_or_future_lock_times_out_and_stays) {
    // 19 s is near the limit but stays under it through the wait, at about 19.15 s. The age of -60
    // s is a file dated one minute ahead.
    for (auto age : {19s, -60s}) {
        SCOPED_TRACE(age.count());
        test_support::TempDir dir;
        plant_lock(dir.path(), age);
        auto lock = ss::acquire_device_lock(dir.path(), 150ms);
        ASSERT_FALSE(lock);
        EXPECT_TRUE(std::holds_alternative<ss::LockTimedOut>(lock.error()));
        // The planted text shows that the waiter neither removed nor rewrote the file before it
        // gave up.
        EXPECT_EQ(read_file(dir.path() / "device.lock"), "1\n");
    }
}

TEST(DeviceLock, stale_lock_is_taken_over_at_once) {
    test_support::TempDir dir;
    plant_lock(dir.path(), 21s);
    // With no time to wait, the removal of the old file and the taking of the lock must both fit
    // into this one call.
    auto lock = ss::acquire_device_lock(dir.path(), 0s);
    ASSERT_TRUE(lock);
    EXPECT_EQ(read_file(dir.path() / "device.lock"), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLock, a_link_in_its_place_is_judged_by_its_own_age_and_never_followed) {
    // `taken` is the outcome when the link's own age decides. A link of 21 s to a new target is
    // taken over; judged by the target, at 0 s, it would time out. A link of 19 s to a target of
    // 60 s must stand.
    struct Case {
        std::chrono::seconds link_age, target_age;
        bool taken;
    };
    // The target's age is the opposite of the link's, so following the link shows.
    for (const Case c : {Case{21s, 0s, true}, Case{19s, 60s, false}}) {
        SCOPED_TRACE(c.link_age.count());
        test_support::TempDir dir, elsewhere;
        const auto target = elsewhere.path() / "notes";
        std::ofstream(target) << "precious\n";
        set_age(target, c.target_age);
        std::filesystem::create_symlink(target, dir.path() / "device.lock");
        set_age(dir.path() / "device.lock", c.link_age, AT_SYMLINK_NOFOLLOW);

        auto lock = ss::acquire_device_lock(dir.path(), 100ms);
        EXPECT_EQ(lock.has_value(), c.taken);
        // Checked in both cases: an acquisition that opened the path through the link would have
        // put its pid into the target.
        EXPECT_EQ(read_file(target), "precious\n");
        if (lock) {
            EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "device.lock"));
            EXPECT_EQ(read_file(dir.path() / "device.lock"), std::to_string(::getpid()) + "\n");
        }
    }
}

TEST(DeviceLock, directory_failure_is_io_at_once) {
    test_support::TempDir base;
    std::ofstream(base.path() / "file") << "x";
    // The path leads through a regular file, so no directory can be made there: ENOTDIR, which is
    // 20 on Linux. Waiting cannot cure that, so the 10 s must not be used up.
    auto lock = ss::acquire_device_lock(base.path() / "file" / "signin", 10s);
    ASSERT_FALSE(lock);
    ASSERT_TRUE(std::holds_alternative<ss::LockIo>(lock.error()));
    EXPECT_NE(std::get<ss::LockIo>(lock.error()).text.find("(os error 20)"), std::string::npos)
        << std::get<ss::LockIo>(lock.error()).text;
}

TEST(DeviceLock, a_second_holder_in_this_process_waits_on_the_file) {
    test_support::TempDir dir;
    auto first = ss::acquire_device_lock(dir.path(), 0s);
    ASSERT_TRUE(first);
    // The lock is not re-entrant: a second request times out even though the file holds this
    // process's own pid.
    EXPECT_FALSE(ss::acquire_device_lock(dir.path(), 100ms));
    first->release();
    EXPECT_TRUE(ss::acquire_device_lock(dir.path(), 0s));
}

TEST(DeviceLock, another_process_holds_it_until_it_lets_go) {
    test_support::TempDir dir;
    auto holder = test_support::SpawnedProcess::spawn({{SIGNIN_PROBE, "hold", dir.path().string()},
                                                       test_support::process_environment(),
                                                       "",
                                                       test_support::StdinEnd::KeepOpen});
    ASSERT_TRUE(holder) << holder.error();
    // The holder's line is the signal to go on. Without this wait the test could look for the
    // file, or take the lock, before the other process had it.
    ASSERT_TRUE(holder->wait_out("\n")) << holder->err();
    ASSERT_EQ(holder->out(), "held\n");
    EXPECT_EQ(read_file(dir.path() / "device.lock"), std::to_string(holder->pid()) + "\n");
    EXPECT_FALSE(ss::acquire_device_lock(dir.path(), 200ms));

    holder->close_stdin();  // the holder releases and ends
    EXPECT_EQ(holder->wait_exit(), 0);
    // A file left behind by the holder would be only moments old, not stale, and this call without
    // a wait would fail.
    EXPECT_TRUE(ss::acquire_device_lock(dir.path(), 0s));
}

// `count` copies of a probe, started side by side.
std::vector<test_support::SpawnedProcess> start_copies(int count, const std::vector<std::string>& argv) {
    std::vector<test_support::SpawnedProcess> children;
    for (int i = 0; i < count; ++i) {
        auto child = test_support::SpawnedProcess::spawn({argv, test_support::process_environment(), {}});
        // A copy that did not start is reported here and left out of the result, so the vector can
        // be shorter than `count`; callers compare its size before they go on.
        EXPECT_TRUE(child) << child.error();
        if (child) children.push_back(std::move(*child));
    }
    return children;
}

TEST(DeviceLock, contending_processes_never_hold_it_together) {
    test_support::TempDir dir;
    constexpr int processes = 4;
    constexpr int rounds = 15;
    auto children = start_copies(processes, {SIGNIN_PROBE, "count", dir.path().string(), std::to_string(rounds)});
    ASSERT_EQ(children.size(), std::size_t{processes});
    for (auto& child : children) EXPECT_EQ(child.wait_exit(), 0) << child.err();
    // 4 processes of 15 rounds must bring the counter to 60; updates made at the same time could
    // overwrite each other and leave it lower.
    EXPECT_EQ(read_file(dir.path() / "counter"), std::to_string(processes * rounds));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "device.lock"));
}

// Every holder leaves its lock behind, stale, as a program that died would: each acquisition
// is a takeover that all the other waiters contend for. One waiter removes the dead holder's
// file, and no second one removes the new holder's.
TEST(DeviceLock, a_dead_holders_lock_goes_to_one_waiter_at_a_time) {
    test_support::TempDir dir;
    constexpr int processes = 8;
    constexpr int rounds = 12;
    auto children = start_copies(processes, {LOCK_TAKEOVER_PROBE, dir.path().string(), std::to_string(rounds)});
    ASSERT_EQ(children.size(), std::size_t{processes});
    for (auto& child : children) {
        // The exit code alone does not prove exclusion: the probe also returns 0 after counting
        // overlaps, and 1 when it could not get the lock. The printed count is the verdict.
        EXPECT_EQ(child.wait_exit(), 0) << child.err();
        EXPECT_EQ(child.out(), "overlaps 0\n");
    }
}

}  // namespace
