#pragma once
// Whether a test's private Secret Service is ready. Any thread; one call, one private
// connection to the bus.
#include <string>

namespace test_support {

// True when the bus at `address` has an owner of the Secret Service's name and that service
// has a default collection (the keyring daemon claims its name before it has unlocked its
// keyring). Any failure on the way only means "not yet".
[[nodiscard]] bool secret_service_ready(const std::string& address);

}  // namespace test_support
