#pragma once
// A private D-Bus session bus with an unlocked Secret Service (gnome-keyring) in it, for one
// test. The keyring's files live in the test's own data directory, so nothing of one test
// reaches another. Owned by the test's fixture; main test thread.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness/spawned_process.hpp"

namespace e2e {

struct KeyringDirs {
    std::string home;
    std::string runtime_dir;  // mode 0700; holds the bus socket
    std::string data_home;    // the keyrings folder goes here
};

// Lookup attributes of one secret, as name/value pairs.
using SecretAttributes = std::vector<std::pair<std::string, std::string>>;

class KeyringSession {
public:
    [[nodiscard]] static std::expected<KeyringSession, std::string> start(const KeyringDirs& dirs,
                                                                         std::vector<std::string> base_env);
    KeyringSession(KeyringSession&&) noexcept = default;
    KeyringSession& operator=(KeyringSession&&) noexcept = default;
    ~KeyringSession() = default;  // the children stop with their owners, keyring first

    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }

    // Through secret-tool, as another program of the desktop session would.
    [[nodiscard]] std::expected<void, std::string> store(const SecretAttributes& attributes, std::string_view secret) const;
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup(const SecretAttributes& attributes) const;
    [[nodiscard]] std::expected<void, std::string> clear(const SecretAttributes& attributes) const;

    // Ends the Secret Service and leaves the bus: a session whose keyring is not there.
    void stop_secret_service();

private:
    KeyringSession() = default;
    std::vector<std::string> env_;  // the tools' environment: the base plus the bus address
    std::string bus_address_;
    std::unique_ptr<SpawnedProcess> bus_;
    std::unique_ptr<SpawnedProcess> keyring_;  // declared last: destroyed (stopped) first
};

}  // namespace e2e
