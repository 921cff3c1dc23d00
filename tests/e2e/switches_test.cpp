// The command-line switches, run as a separate process as a user or another program would:
// their one line, their exit status, and what they leave in the keyring, the sign-in
// directory and at the platform.
#include "tests/e2e/harness/e2e_test.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

// The invalid record and the expected sign-out body below spell this token out in full, so a
// change here has to be made there too.
constexpr std::string_view refresh = "switch-refresh-token-0001";

// Locked: the record is in a locked keyring, and no prompter is there to ask for the
// password, so the unlock fails at once and the keyring stays locked.
enum class Keyring { Record, InvalidRecord, Empty, Gone, Locked };

// The defaults describe a run with a valid record that exits with 0, prints nothing, calls nothing
// and leaves the record in place. A row names only what differs, in the order of the fields, as
// designated initializers require.
struct SwitchCase {
    std::string name;
    std::vector<std::string> args;
    Keyring keyring = Keyring::Record;
    bool lock_held = false;
    EnvChanges env;
    int status = 0;
    std::string out;
    std::string err;
    bool record_after = true;      // the valid record is still there afterwards
    std::size_t logout_calls = 0;
    bool marker_written = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const SwitchCase& row, std::ostream* out) { *out << row.name; }

class SwitchTest : public E2eTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, answers_with_one_line_and_its_status) {
    const SwitchCase& run = GetParam();
    const std::string record = record_json("u-7", refresh);
    // The record goes in before the keyring is locked, so there is a locked item to count after
    // the run. Empty stores nothing.
    if (run.keyring == Keyring::Record || run.keyring == Keyring::Locked) put_shared_record(record);
    if (run.keyring == Keyring::Locked) {
        ASSERT_TRUE(keyring().lock());
    }
    if (run.keyring == Keyring::InvalidRecord) put_shared_record(R"({"v":2,"user_id":"u-7","refresh_token":"switch-refresh-token-0001"})");
    if (run.keyring == Keyring::Gone) keyring().stop_secret_service();
    if (run.lock_held) hold_device_lock();
    // The platform's answer to the sign-out does not matter.
    platform().reply("/api/auth/logout", Reply{500, "{}"});

    const auto done = run_program({run.args, run.env});
    ASSERT_TRUE(done) << done.error();
    // Both streams are compared whole, so an extra line on either one fails the row, and a row
    // that leaves out or err unset demands silence there.
    EXPECT_EQ(done->status, run.status);
    EXPECT_EQ(done->out, run.out);
    EXPECT_EQ(done->err, run.err);
    // No window, no start-up: nothing else was asked of the platform.
    const auto logout = platform().requests_to("/api/auth/logout");
    EXPECT_EQ(logout.size(), run.logout_calls);
    // The total must equal the sign-out calls alone: with one expected call, a second request to
    // any path makes it 2 and fails.
    EXPECT_EQ(platform().requests().size(), run.logout_calls) << platform().describe();
    // The count check above does not stop the test, so this guard keeps logout[0] from being read
    // in an empty list.
    if (!logout.empty()) {
        EXPECT_EQ(logout[0].body, R"({"everywhere":true,"refreshToken":"switch-refresh-token-0001"})");
        EXPECT_EQ(logout[0].header("content-type"), "application/json");
    }
    // A locked item is counted by its attributes, without reading its content.
    if (run.keyring == Keyring::Locked) {
        // Still there, still locked.
        const auto items = keyring().count_items(shared_record_attributes());
        ASSERT_TRUE(items) << items.error();
        EXPECT_EQ(items->locked, 1u);
    } else if (run.keyring != Keyring::Gone) {
        // With the secret service stopped there is nothing to read back, so record_after has no
        // effect in the Gone rows.
        const auto stored = shared_record();
        if (run.record_after) {
            EXPECT_EQ(stored, record);
        } else {
            // An absent record also counts as different. An invalid record may therefore stay or
            // go, while a valid one must be gone entirely.
            EXPECT_NE(stored, record);
            if (run.keyring == Keyring::Record) {
                EXPECT_EQ(stored, std::nullopt);
            }
        }
    }
    const auto marker = signed_out_marker();
    EXPECT_EQ(marker.has_value(), run.marker_written);
    if (marker) {
        // The size test runs first, so std::stoll never sees an empty marker. It stops at the
        // newline, which must be the last character.
        EXPECT_TRUE(marker->size() > 1 && marker->back() == '\n' && std::stoll(*marker) > 1700000000000LL) << *marker;
    }
    EXPECT_EQ(device_lock_exists(), run.lock_held);
}

const std::string signed_in = "shared sign-in: signed in\n";
// The state query gives this same line, with status 0, for a missing record, an invalid one, a
// stopped keyring and a locked one.
const std::string signed_out = "shared sign-in: signed out\n";
const std::string removed = "shared sign-in: signed out (record removed)\n";
const std::string no_record = "shared sign-in: signed out (no record)\n";

// Sign-out is expected to work even with TAVLO_SHARED_SIGNIN set to 0 and an address ahead of the
// switch. The failing rows expect status 2, a line on the error stream only, no call to the
// platform and no marker.
INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    testing::Values(
        SwitchCase{.name = "state_signed_in", .args = {"--tavlo-signin-state"}, .out = signed_in},
        SwitchCase{.name = "state_without_record", .args = {"--tavlo-signin-state"}, .keyring = Keyring::Empty,
                   .out = signed_out, .record_after = false},
        SwitchCase{.name = "state_invalid_record", .args = {"--tavlo-signin-state"}, .keyring = Keyring::InvalidRecord,
                   .out = signed_out, .record_after = false},
        SwitchCase{.name = "state_without_keyring", .args = {"--tavlo-signin-state"}, .keyring = Keyring::Gone,
                   .out = signed_out},
        // The state query wins, in either order; the record stays.
        SwitchCase{.name = "both_state_first", .args = {"--tavlo-signin-state", "--tavlo-signout"}, .out = signed_in},
        SwitchCase{.name = "both_signout_first", .args = {"--tavlo-signout", "--tavlo-signin-state"}, .out = signed_in},
        SwitchCase{.name = "signout_removes_the_record",
                   .args = {https(hosts::app, "/app/timezone"), "--tavlo-signout"},
                   .env = {{"TAVLO_SHARED_SIGNIN", "0"}},
                   .out = removed,
                   .record_after = false,
                   .logout_calls = 1,
                   .marker_written = true},
        SwitchCase{.name = "signout_without_record", .args = {"--tavlo-signout"}, .keyring = Keyring::Empty,
                   .out = no_record, .record_after = false, .marker_written = true},
        SwitchCase{.name = "signout_invalid_record", .args = {"--tavlo-signout"}, .keyring = Keyring::InvalidRecord,
                   .out = no_record, .record_after = false, .marker_written = true},
        SwitchCase{.name = "signout_without_keyring", .args = {"--tavlo-signout"}, .keyring = Keyring::Gone,
                   .status = 2, .err = "shared sign-in: sign-out failed (no-vault)\n"},
        SwitchCase{.name = "state_keyring_locked", .args = {"--tavlo-signin-state"}, .keyring = Keyring::Locked,
                   .out = signed_out},
        SwitchCase{.name = "signout_keyring_locked", .args = {"--tavlo-signout"}, .keyring = Keyring::Locked,
                   .status = 2, .err = "shared sign-in: sign-out failed (no-vault)\n"},
        SwitchCase{.name = "signout_while_locked", .args = {"--tavlo-signout"}, .lock_held = true, .status = 2,
                   .err = "shared sign-in: sign-out failed (busy)\n"}),
    CaseName());

using LookAlikeSwitchTest = E2eTest;

TEST_F(LookAlikeSwitchTest, arguments_that_only_resemble_a_switch_start_the_program) {
    const std::string record = record_json("u-7", refresh);
    put_shared_record(record);
    platform().page(hosts::app, "/app/timezone", script_page("await e2e.report('panel', location.href);"));
    // The arguments differ from the real switches by case, an added value, a missing dash or a
    // blank at either end. The shared sign-in is off because a start with it on would try to renew
    // the stored record, and the comparison below needs it unchanged.
    start_program({{"--TAVLO-SIGNOUT", "--tavlo-signout=1", "-tavlo-signout", " --tavlo-signout",
                    "--tavlo-signin-state "},
                   {{"TAVLO_SHARED_SIGNIN", "0"}}});
    const auto panel = page_result("panel");
    ASSERT_TRUE(panel);
    // The usual panel address shows that none of these arguments was taken as a start address
    // either.
    EXPECT_EQ(panel->value, panel_address());
    EXPECT_EQ(shared_record(), record);
    EXPECT_FALSE(signed_out_marker());
}

}  // namespace
}  // namespace e2e
