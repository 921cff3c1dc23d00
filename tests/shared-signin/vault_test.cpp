/*
 * Runs the vault functions against a real keyring session and checks them from outside with
 * secret-tool and the probe program. The fixture gives the running test its own key and deletes
 * that entry afterwards. What one side stores the other must find, which holds as long as both use
 * the same three attributes. The tests also keep apart three outcomes of a read: a record,
 * nothing, and a failure to reach the keyring.
 */
#include "shared-signin/vault.hpp"

#include <gtest/gtest.h>

#include "tests/shared-signin/signin_fixtures.hpp"
#include "tests/support/spawned_process.hpp"

namespace ss = shared_signin;
using signin_tests::shared_keyring;
using signin_tests::unique_key;

namespace {

class Vault : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test goes on without a session.
        ASSERT_NE(shared_keyring(), nullptr);
        key_ = unique_key();
    }
    void TearDown() override { (void)ss::vault_delete(key_); }

    // secret-tool with the key's three attributes; `input` goes to its standard input.
    std::pair<int, std::string> secret_tool(std::vector<std::string> head, const std::string& input = {}) {
        head.insert(head.begin(), "secret-tool");
        // These attributes are the contract with other programs: a store that used other names or
        // values would not be found by the lookups below.
        for (const auto& word : {"service", key_.service.c_str(), "username", key_.account.c_str(), "target", "default"}) {
            head.emplace_back(word);
        }
        auto done = test_support::run_to_end({std::move(head), test_support::process_environment(), input});
        if (!done) return {-1, done.error()};
        return {done->status, done->out};
    }

    ss::VaultKey key_;
};

TEST_F(Vault, key_is_the_platforms_entry) {
    const auto key = ss::vault_key();
    EXPECT_EQ(key.service, "ir.tavlo.desktop.signin");
    EXPECT_EQ(key.account, "shared");
}

TEST_F(Vault, no_entry_reads_as_nothing_and_deletes_fine) {
    auto record = ss::read_shared_record(key_);
    // The result has two layers: the outer one tells whether the keyring answered, the inner one
    // whether a valid record was there.
    ASSERT_TRUE(record) << record.error();
    EXPECT_FALSE(*record);
    EXPECT_TRUE(ss::vault_delete(key_));
}

TEST_F(Vault, stored_record_reads_back_then_delete_removes_it) {
    auto made = ss::new_shared_record("user-7", "refresh-token-0123456789");
    ASSERT_TRUE(made);
    ASSERT_TRUE(ss::vault_store(key_, ss::record_to_json(*made)));
    auto read = ss::read_shared_record(key_);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->user_id, "user-7");
    EXPECT_EQ((*read)->refresh_token, "refresh-token-0123456789");
    EXPECT_EQ((*read)->updated_at, made->updated_at);

    ASSERT_TRUE(ss::vault_delete(key_));
    auto gone = ss::read_shared_record(key_);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

TEST_F(Vault, entry_that_is_no_valid_record_reads_as_nothing_and_stays) {
    // The texts differ in what disqualifies them: version 2, a dot in the user id, and text that
    // is not JSON.
    for (const std::string& text : {std::string(R"({"v":2,"user_id":"u","refresh_token":"refresh-token-0123456789"})"),
                                   std::string(R"({"v":1,"user_id":"a.b","refresh_token":"refresh-token-0123456789"})"),
                                   std::string("not json")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(ss::vault_store(key_, text));
        auto read = ss::read_shared_record(key_);
        ASSERT_TRUE(read);
        EXPECT_FALSE(*read);
        // The raw lookup shows what read_shared_record does not report: the rejected text is still
        // stored, byte for byte.
        EXPECT_EQ(secret_tool({"lookup"}).second, text);
    }
}

TEST_F(Vault, item_stored_by_another_program_is_read_and_replaced_in_place) {
    const std::string theirs = signin_tests::valid_record_json("their-user");
    ASSERT_EQ(secret_tool({"store", "--label=x"}, theirs).first, 0);
    auto read = ss::read_shared_record(key_);
    ASSERT_TRUE(read && *read) << (read ? "nothing" : read.error());
    EXPECT_EQ((*read)->user_id, "their-user");

    const std::string ours = signin_tests::valid_record_json("our-user");
    ASSERT_TRUE(ss::vault_store(key_, ours));
    EXPECT_EQ(secret_tool({"lookup"}), std::make_pair(0, ours));
    // One item under the key, so every program reads the same record.
    const auto [status, listing] = secret_tool({"search", "--all"});
    EXPECT_EQ(status, 0);
    // An item in the listing starts with its path in brackets, so the first and last "[/" being at
    // one position means there is no second item. A store that added an item beside the foreign
    // one would fail here.
    EXPECT_EQ(listing.find("[/"), listing.rfind("[/")) << listing;
}

TEST_F(Vault, item_written_here_is_found_by_its_three_attributes) {
    const std::string ours = signin_tests::valid_record_json("our-user");
    ASSERT_TRUE(ss::vault_store(key_, ours));
    EXPECT_EQ(secret_tool({"lookup"}), std::make_pair(0, ours));
}

TEST_F(Vault, unreachable_keyring_is_a_failure_not_a_missing_entry) {
    // The bad address goes to a separate process, because the keyring client in this one keeps the
    // bus it already has.
    const signin_tests::EnvChanges no_bus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    EXPECT_EQ(signin_tests::run_probe({"read", key_.service, key_.account}, no_bus).line, "failure");
    EXPECT_EQ(signin_tests::run_probe({"delete", key_.service, key_.account}, no_bus).line, "failure");
    // The same probe on the test's own bus tells the missing entry apart.
    EXPECT_EQ(signin_tests::run_probe({"read", key_.service, key_.account}).line, "none");
    EXPECT_EQ(signin_tests::run_probe({"delete", key_.service, key_.account}).line, "deleted");
}

}  // namespace
