#pragma once
// The keyring entry that holds the shared record: one Secret Service item found by the
// attributes service, username and target="default". Blocking; any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/shared_record.hpp"

namespace shared_signin {

struct VaultKey {
    std::string service;  // "ir.tavlo.desktop.signin"
    std::string account;  // "shared"
};

[[nodiscard]] VaultKey vault_key();

// A record; nullopt for no entry or an entry that is no valid record; or the client's text.
[[nodiscard]] std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const VaultKey& key);
// Creates the entry or replaces its secret (text/plain).
[[nodiscard]] std::expected<void, std::string> vault_store(const VaultKey& key, std::string_view secret);
// Deletes the entry; success also when there was none.
[[nodiscard]] std::expected<void, std::string> vault_delete(const VaultKey& key);

}  // namespace shared_signin
