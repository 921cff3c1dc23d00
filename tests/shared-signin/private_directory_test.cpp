/*
 * Checks that opening a private directory compares its owner with a given user id, and makes
 * missing folders only on request, open to their owner alone.
 */
#include "shared-signin/src/private_directory.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/os/os_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace ss = shared_signin;
namespace fs = std::filesystem;

namespace {

TEST(PrivateDirectory, another_owners_folder_is_refused_and_left_as_it_is) {
    test_support::TempDir dir;
    // The mode starts wide open, so a call that tightened it before refusing would show. Neither
    // value of `create` may change a folder with another owner.
    fs::permissions(dir.path(), fs::perms::all);
    for (const auto create : {ss::Create::No, ss::Create::Yes}) {
        // Seen as a user that does not own it, which needs no second account.
        auto opened = ss::open_private_directory(dir.path(), create, ::geteuid() + 1);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), platform::os::os_error_text(EACCES));
        EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::all);
    }
}

TEST(PrivateDirectory, a_missing_folder_is_made_only_when_asked) {
    test_support::TempDir base;
    const auto dir = base.path() / "a" / "signin";
    auto opened = ss::open_private_directory(dir, ss::Create::No);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), platform::os::os_error_text(ENOENT));
    EXPECT_FALSE(fs::exists(dir));

    // The parent "a" is missing as well, so more than one level has to be made.
    EXPECT_TRUE(ss::open_private_directory(dir, ss::Create::Yes));
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
}

}  // namespace
