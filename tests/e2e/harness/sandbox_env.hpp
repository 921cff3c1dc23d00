#pragma once
// What the launcher (sandbox.sh) prepared for this test process, and the host names the
// sandbox resolves to the fake platform server. Read-only after the first call; any thread.
#include <string>
#include <string_view>

namespace e2e {

struct SandboxPaths {
    std::string work;        // a directory of the launcher's private /tmp
    std::string ca_cert;     // the throw-away CA, also trusted through the bind-mounted bundle
    std::string leaf_cert;   // the server's certificate for every name below
    std::string leaf_key;
    std::string nss_hosts;   // the hosts file for nss_wrapper: every name below -> 127.0.0.1
};

// The launcher's paths; nothing when the process runs outside the sandbox.
[[nodiscard]] const SandboxPaths* sandbox_paths();

// The names the fake platform serves (all resolve to 127.0.0.1 in the sandbox).
namespace hosts {
inline constexpr std::string_view app = TAVLO_E2E_APP_HOST;          // the web application host
inline constexpr std::string_view second = TAVLO_E2E_SECOND_HOST;    // the second platform host
inline constexpr std::string_view domain = TAVLO_E2E_DOMAIN;         // the bare platform domain
inline constexpr std::string_view sub = TAVLO_E2E_SUB_HOST;          // a subdomain of it
inline constexpr std::string_view deep = TAVLO_E2E_DEEP_HOST;        // a subdomain two labels down
inline constexpr std::string_view lookalike = TAVLO_E2E_LOOKALIKE_HOST;  // ends with the domain's text, no dot
inline constexpr std::string_view foreign = TAVLO_E2E_FOREIGN_HOST;  // no platform host at all
}  // namespace hosts

// "https://" + host + path_and_query.
[[nodiscard]] std::string https(std::string_view host, std::string_view path_and_query = "/");

// The program's panel address, as the build sets it.
[[nodiscard]] std::string panel_address();

}  // namespace e2e
