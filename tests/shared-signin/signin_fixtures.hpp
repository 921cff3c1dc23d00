#pragma once
// Shared pieces of the sign-in tests: the process's keyring session, a per-test vault key,
// and the probe program.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared-signin/vault.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/spawned_process.hpp"

namespace signin_tests {

// Started on first use and kept for the process (the keyring client keeps its bus); its bus
// address is exported into this process. Null when it could not start (the reason is printed).
test_support::KeyringSession* shared_keyring();

// A key of its own for the running test, so tests never see each other's entries.
shared_signin::VaultKey unique_key();

using test_support::EnvChanges;

struct ProbeRun {
    std::string line;  // the first line of its output
    int status = -1;
};
ProbeRun run_probe(std::vector<std::string> args, const EnvChanges& env = {});

// A valid record's JSON text.
std::string valid_record_json(const std::string& user_id = "user-1");

}  // namespace signin_tests
