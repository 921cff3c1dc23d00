/*
 * Reads the sandbox's file locations from environment variables and builds the addresses tests
 * open.
 */
#include "tests/e2e/harness/sandbox_env.hpp"

#include <cstdlib>
#include <optional>

#include "build_settings.hpp"

namespace e2e {
namespace {

std::optional<SandboxPaths> read_paths() {
    auto get = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value == nullptr ? std::string() : std::string(value);
    };
    SandboxPaths paths{get("TAVLO_E2E_WORK"), get("TAVLO_E2E_CA_CERT"), get("TAVLO_E2E_LEAF_CERT"),
                       get("TAVLO_E2E_LEAF_KEY"), get("TAVLO_E2E_NSS_HOSTS")};
    // The CA certificate is not required here; its path may stay empty.
    if (paths.work.empty() || paths.leaf_cert.empty() || paths.leaf_key.empty() || paths.nss_hosts.empty()) {
        return std::nullopt;
    }
    return paths;
}

}  // namespace

const SandboxPaths* sandbox_paths() {
    // Read once, on the first call; later environment changes have no effect, and the pointer
    // stays valid until exit.
    static const std::optional<SandboxPaths> paths = read_paths();
    return paths ? &*paths : nullptr;
}

std::string https(std::string_view host, std::string_view path_and_query) {
    // No slash is added, so a non-empty path must bring its own.
    std::string url = "https://";
    url += host;
    url += path_and_query;
    return url;
}

std::string panel_address() { return build_settings::panel_address; }

}  // namespace e2e
