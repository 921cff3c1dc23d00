/*
 * Checks the wording of system errors, given by number or taken from errno. An unknown number
 * appears twice, once from the description and once from the suffix.
 */
#include "platform/os/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(OsError, description_then_number) {
    EXPECT_EQ(platform::os::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::os::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(platform::os::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

TEST(OsError, last_error_reads_errno_at_the_call) {
    // Set directly before the call, since other library calls may overwrite errno.
    errno = ENOEXEC;
    EXPECT_EQ(platform::os::last_os_error_text(), "Exec format error (os error 8)");
}

}  // namespace
