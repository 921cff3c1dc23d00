/*
 * Checks how the sign-in directory is chosen, how the signed-out marker inside it is read and
 * written, and how the on/off switch is parsed. The choice and the switch depend on the
 * environment, so those tests pin the variables with ScopedEnv before they call the code. The
 * marker tests work on the file signed-out-at in temporary directories, partly by planting raw
 * bytes. The SigninDirUse tests run the device lock, the marker write and the marker read over the
 * same folders, since the three have to agree on which folder is acceptable.
 */
#include "shared-signin/signin_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/shared_record.hpp"
#include "shared-signin/signin_context.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace ss = shared_signin;
using test_support::ScopedEnv;
using Env = std::optional<std::string>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(SigninDir, follows_the_environment_rules) {
    struct Case {
        Env signin_dir, runtime, tmpdir, home;
        std::string expected;
    };
    const Env unset;
    // The suffix follows HOME: an unset and a non-UTF-8 value both give 84222325, while /home/user
    // gives 09ba673d. An explicit directory is used verbatim, spaces included, with no suffix. An
    // empty TAVLO_SIGNIN_DIR or XDG_RUNTIME_DIR counts as unset, but an empty TMPDIR counts as set
    // and leaves a relative path; /tmp comes in when TMPDIR is unset.
    const Case cases[] = {
        {unset, "/run/u", unset, unset, "/run/u/tavlo-signin-84222325"},
        {unset, "/run/u", unset, "/home/user", "/run/u/tavlo-signin-09ba673d"},
        {unset, "/run/u", unset, "\xFF/home/user", "/run/u/tavlo-signin-84222325"},  // not UTF-8: no bytes
        {" /given ", "/run/u", "/t", "/home/user", " /given "},
        {"", "/run/u", unset, "/home/user", "/run/u/tavlo-signin-09ba673d"},
        {unset, unset, unset, "/home/user", "/tmp/tavlo-signin-09ba673d"},
        {unset, "", "/var/t", "/home/user", "/var/t/tavlo-signin-09ba673d"},
        {unset, unset, "", "/home/user", "tavlo-signin-09ba673d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The four variables are given for each row, unset ones included, so the caller's own
        // environment does not decide the result.
        ScopedEnv a("TAVLO_SIGNIN_DIR", c.signin_dir), b("XDG_RUNTIME_DIR", c.runtime), d("TMPDIR", c.tmpdir),
            e("HOME", c.home);
        EXPECT_EQ(ss::signin_dir().string(), c.expected);
    }
}

TEST(SigninDir, differs_by_home) {
    ScopedEnv a("TAVLO_SIGNIN_DIR", std::nullopt), b("XDG_RUNTIME_DIR", "/run/u");
    std::string first;
    {
        ScopedEnv home("HOME", "/home/a");
        first = ss::signin_dir();
        // A suffix that changed from call to call would also pass the inequality below, so the
        // path is first shown to be stable for one home.
        EXPECT_EQ(ss::signin_dir(), first);
    }
    ScopedEnv home("HOME", "/home/b");
    EXPECT_NE(ss::signin_dir(), first);
}

// Plants marker bytes directly, with no rule about growing applied. The directory must exist
// already. The temporary stream is closed when the statement ends, so a read that follows sees the
// full text.
void write_marker(const std::filesystem::path& dir, const std::string& text) {
    std::ofstream(dir / "signed-out-at", std::ios::binary | std::ios::trunc) << text;
}

TEST(SignedOutMarker, reads_a_signed_decimal_or_zero) {
    test_support::TempDir dir;
    EXPECT_EQ(ss::read_signed_out_at(dir.path()), 0);  // missing
    // After trimming, the text must be one whole decimal within the int64 range:
    // 9223372036854775807 is kept, while one more gives 0 and not a clamped value. The literals
    // are split after the hex escapes because a following digit would be taken as part of the
    // escape.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"1700000000123\n", 1700000000123},
        {"  1700000000123 \n", 1700000000123},
        {"\xE2\x80\x83" "42\xC2\xA0", 42},  // Unicode white space around
        {"-5", -5},
        {"+7\n", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"", 0},
        {"-", 0},
        {"+-5", 0},
        {"12a", 0},
        {"abc", 0},
        {"1 2", 0},
        {"\xFF" "12", 0},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        write_marker(dir.path(), text);
        EXPECT_EQ(ss::read_signed_out_at(dir.path()), value);
    }
}

TEST(SignedOutMarker, write_creates_the_directory_and_always_grows) {
    test_support::TempDir base;
    const auto dir = base.path() / "a" / "b";
    const auto before = ss::now_ms();
    ss::write_signed_out_at(dir);
    const auto first = ss::read_signed_out_at(dir);
    EXPECT_GE(first, before);
    std::ifstream in(dir / "signed-out-at");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, std::to_string(first) + "\n");

    // This write may fall in the same millisecond as the first, so storing the current time alone
    // would not satisfy the strict comparison.
    ss::write_signed_out_at(dir);
    EXPECT_GT(ss::read_signed_out_at(dir), first);

    // A system time set back: the marker still grows, by one.
    const std::int64_t future = ss::now_ms() + 3'600'000;
    write_marker(dir, std::to_string(future) + "\n");
    ss::write_signed_out_at(dir);
    EXPECT_EQ(ss::read_signed_out_at(dir), future + 1);
}

// The write must neither throw nor clear the obstacle, and the read treats a directory under that
// name like a missing marker.
TEST(SignedOutMarker, write_failure_is_silent) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir.path() / "signed-out-at");  // no file can stand there
    ss::write_signed_out_at(dir.path());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "signed-out-at"));
    EXPECT_EQ(ss::read_signed_out_at(dir.path()), 0);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Does not follow a link, so the mode is that of the path itself. The result includes the sticky
// bit.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// The target holds a well-formed number: following the link would read 123, so a result of 0 shows
// that the link was refused.
TEST(SignedOutMarker, a_link_in_its_place_is_neither_read_nor_written_through) {
    test_support::TempDir dir, home;
    const auto target = home.path() / "notes";
    std::ofstream(target) << "123\n";
    fs::create_symlink(target, dir.path() / "signed-out-at");

    EXPECT_EQ(ss::read_signed_out_at(dir.path()), 0);
    ss::write_signed_out_at(dir.path());
    EXPECT_EQ(read_file(target), "123\n");
}

// Every use of the directory: the lock, the marker's write and its read.
const std::pair<const char*, std::function<void(const fs::path&)>> directory_uses[] = {
    {"lock", [](const fs::path& dir) { (void)ss::acquire_device_lock(dir, 0s); }},
    {"marker write", [](const fs::path& dir) { ss::write_signed_out_at(dir); }},
    {"marker read", [](const fs::path& dir) { (void)ss::read_signed_out_at(dir); }},
};

TEST(SigninDirUse, a_folder_of_ours_is_made_or_left_private) {
    for (const auto& [use, run] : directory_uses) {
        SCOPED_TRACE(use);
        test_support::TempDir base;
        const auto made = base.path() / "made";
        run(made);
        // A use may leave an absent folder absent; the mode is checked when one was created.
        if (fs::exists(made)) {
            EXPECT_EQ(mode_of(made), fs::perms::owner_all);
        }

        const auto loose = base.path() / "loose";
        fs::create_directory(loose);
        // The starting mode is 01777. Equality with 0700 below needs the access of group and
        // others removed and the sticky bit cleared as well.
        fs::permissions(loose, fs::perms::all | fs::perms::sticky_bit);
        run(loose);
        EXPECT_EQ(mode_of(loose), fs::perms::owner_all);
    }
}

// The folder starts open to everyone and holds the marker 77, so a refusal shows as a read of 0,
// unchanged file text, no device.lock and an unchanged mode. A loose folder of one's own is
// tightened instead, as the test above shows.
TEST(SigninDirUse, a_link_or_another_users_folder_is_refused_and_left_alone) {
    enum class Kind { Link, OtherOwner };
    for (const Kind kind : {Kind::Link, Kind::OtherOwner}) {
        SCOPED_TRACE(kind == Kind::Link ? "a link to a folder" : "another user's folder");
        test_support::TempDir base;
        const auto real = base.path() / "real";
        fs::create_directory(real);
        fs::permissions(real, fs::perms::all);
        std::ofstream(real / "signed-out-at") << "77\n";
        fs::path dir = real;
        if (kind == Kind::Link) {
            dir = base.path() / "signin";
            fs::create_directory_symlink(real, dir);
        } else if (::geteuid() != 0) {
            std::cout << "note: the row of another user's folder needs root (to chown); skipped\n";
            continue;
        } else {
            // The calls run as root here, which file permissions would not stop, so the refusal in
            // this row has to come from looking at the owner.
            ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        }

        auto lock = ss::acquire_device_lock(dir, 0s);
        ASSERT_FALSE(lock);
        EXPECT_TRUE(std::holds_alternative<ss::LockIo>(lock.error()));
        EXPECT_EQ(ss::read_signed_out_at(dir), 0);
        ss::write_signed_out_at(dir);
        EXPECT_EQ(read_file(real / "signed-out-at"), "77\n");
        EXPECT_FALSE(fs::exists(real / "device.lock"));
        EXPECT_EQ(mode_of(real), fs::perms::all);
    }
}

// White space is trimmed, U+00A0 included, and the rest must be exactly the character 0. Thus 00,
// an empty value and a byte that is not UTF-8 leave sharing on.
TEST(SharedSigninSwitch, only_a_trimmed_zero_turns_it_off) {
    const std::pair<Env, bool> cases[] = {
        {std::nullopt, true}, {"", true}, {"1", true}, {"00", true}, {"no", true},
        {"\xFF", true},       {"0", false}, {" 0 ", false}, {"\n0\n", false}, {"\xC2\xA0" "0", false},
    };
    for (const auto& [value, enabled] : cases) {
        SCOPED_TRACE(value.value_or("<unset>"));
        ScopedEnv env("TAVLO_SHARED_SIGNIN", value);
        EXPECT_EQ(ss::shared_signin_enabled(), enabled);
    }
}

}  // namespace
