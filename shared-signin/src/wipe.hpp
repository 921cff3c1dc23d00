#pragma once
// Overwrites secret bytes (tokens, tickets, bodies) before their memory is given back.
#include <string>

#include <openssl/crypto.h>

namespace shared_signin {

inline void wipe(std::string& secret) noexcept {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace shared_signin
