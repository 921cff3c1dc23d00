#pragma once
// The window shell's configuration record, built once by the program and read-only after.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/acl.hpp"

namespace platform::shell {

// Pages served on the shell's own scheme, stored Brotli-compressed.
struct AssetTable {
    std::map<std::string, std::span<const std::uint8_t>> pages;  // "/index.html" -> bytes
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>> page_csp_hashes;

    // The page's bytes, decompressed, or nullopt.
    [[nodiscard]] std::optional<std::string> find(const std::string& path) const;
    // The own-scheme lookup: drop one trailing "/", empty gives "index.html"; then the path,
    // path + ".html", path + "/index.html", "index.html" (each with a leading "/").
    [[nodiscard]] std::optional<std::string> lookup(std::string path) const;
    // The page path that lookup() answers for `path`, or nullopt.
    [[nodiscard]] std::optional<std::string> resolve(std::string path) const;
    [[nodiscard]] std::vector<std::string> csp_hashes(const std::string& path) const;
    void start_hook() const {}
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string internal_name;
};

struct SecurityConfig {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    std::optional<std::map<std::string, std::string>> extra_headers;
    bool freeze_prototype = false;
    bool asset_protocol = false;
    std::vector<std::string> asset_protocol_scope;
    enum class CallPattern { Plain, Isolated } call_pattern = CallPattern::Plain;
};

struct AccessConfig {
    AccessManifest manifest;
    ResolvedAllowList allow_list;
};

struct ShellConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    PackageInfo package;
    std::string frontend_folder;
    AssetTable assets;
    std::vector<std::string> windows;                 // windows the shell makes itself: none
    std::vector<std::uint8_t> window_icon;            // RGBA, rows from the top
    std::uint32_t window_icon_width = 0, window_icon_height = 0;
    std::vector<std::string> bundle_icons;
    SecurityConfig security;
    bool global_page_api = true;
    bool gtk_application_id = false;
    std::map<std::string, std::string> plugin_settings;
    AccessConfig access;
};

}  // namespace platform::shell
