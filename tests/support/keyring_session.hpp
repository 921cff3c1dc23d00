#pragma once
// A private D-Bus session bus with an unlocked Secret Service (gnome-keyring, password "pw")
// in it: a real keyring daemon per session, so nothing of one session reaches another. Its
// files live in the owner's directories, or in fresh temporary ones of the session's own
// that go when it ends. Ending the owner stops both daemons, the keyring first.
//
//   e2e:  KeyringSession::start({home, runtime_dir, data_home}, tool_env)   one per test
//   unit: auto keyring = KeyringSession::start();  keyring->export_bus_address();
//
// The Secret Service client library keeps its bus connection for the life of the process:
// a test process that talks to the keyring itself uses one session for all its tests.
// Main test thread; export_bus_address() changes the process environment (setenv).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scoped_env.hpp"
#include "tests/support/secret_service.hpp"
#include "tests/support/spawned_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace test_support {

struct KeyringDirs {
    std::string home;
    std::string runtime_dir;  // mode 0700; holds the bus socket
    std::string data_home;    // the keyrings folder goes here
};

// Lookup attributes of one secret, as name/value pairs.
using SecretAttributes = std::vector<std::pair<std::string, std::string>>;

class KeyringSession {
public:
    // In the caller's directories; the daemons and secret-tool get `base_env` with the
    // session's variables over it.
    [[nodiscard]] static std::expected<KeyringSession, std::string> start(const KeyringDirs& dirs,
                                                                         std::vector<std::string> base_env);
    // In temporary directories of its own, with this process's environment as the base.
    [[nodiscard]] static std::expected<KeyringSession, std::string> start();
    KeyringSession(KeyringSession&&) noexcept = default;
    KeyringSession& operator=(KeyringSession&&) noexcept = default;
    ~KeyringSession() = default;  // the children stop with their owners, keyring first

    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }

    // Sets DBUS_SESSION_BUS_ADDRESS in this process, for a client library in the test
    // itself; restored when the session ends.
    void export_bus_address();

    // Through secret-tool, as another program of the desktop session would.
    [[nodiscard]] std::expected<void, std::string> store(const SecretAttributes& attributes, std::string_view secret) const;
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup(const SecretAttributes& attributes) const;
    [[nodiscard]] std::expected<void, std::string> clear(const SecretAttributes& attributes) const;

    // Ends the Secret Service and leaves the bus: a session whose keyring is not there.
    void stop_secret_service();

    // Locks the default collection, as the desktop does when the screen locks.
    [[nodiscard]] std::expected<void, std::string> lock() const;
    // The items that match, read without unlocking anything.
    [[nodiscard]] std::expected<SecretItemCounts, std::string> count_items(const SecretAttributes& attributes) const;
    // Starts the desktop's unlock prompter on `display` (its dialogs are real windows there);
    // nobody answers them. It stops with the session.
    [[nodiscard]] std::expected<void, std::string> start_prompter(const std::string& display);

private:
    KeyringSession() = default;
    std::unique_ptr<TempDir> own_root_;  // only when the session made its directories; removed last
    std::unique_ptr<ScopedEnv> exported_;
    std::vector<std::string> env_;  // the tools' environment: the base plus the session's variables
    std::string bus_address_;
    std::unique_ptr<SpawnedProcess> bus_;
    std::unique_ptr<SpawnedProcess> prompter_;
    std::unique_ptr<SpawnedProcess> keyring_;  // declared last: destroyed (stopped) first
};

}  // namespace test_support
