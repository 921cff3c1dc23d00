#pragma once
// A test's private Secret Service seen from outside, as the desktop or another program sees
// it. Any thread; each call makes its own private connection to the bus.
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// True when the bus at `address` has an owner of the Secret Service's name and that service
// has a default collection (the keyring daemon claims its name before it has unlocked its
// keyring). Any failure on the way only means "not yet".
[[nodiscard]] bool secret_service_ready(const std::string& address);

// True when some process owns `name` on the bus at `address`; false on any failure.
[[nodiscard]] bool bus_name_owned(const std::string& address, const std::string& name);

// Locks the default collection, as the desktop does when the screen locks.
[[nodiscard]] std::expected<void, std::string> lock_default_collection(const std::string& address);

struct SecretItemCounts {
    std::size_t unlocked = 0;
    std::size_t locked = 0;
};
// The items whose attributes include `attributes`, counted without unlocking anything.
[[nodiscard]] std::expected<SecretItemCounts, std::string> count_secret_items(
    const std::string& address, const std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace test_support
