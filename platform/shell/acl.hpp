#pragma once
// Access manifest, capability and the resolved allow-list, and the admission check compiled
// from them. Built once; the check is read-only and safe from any thread.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace platform::shell {

struct CommandPermission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // permission or group identifiers
};

struct ManifestEntry {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> groups;
};

// Key "__app-acl__" holds the program's own commands; "core:NAME" a built-in plugin's.
using AccessManifest = std::map<std::string, ManifestEntry>;
inline constexpr std::string_view app_manifest_key = "__app-acl__";
// A built-in plugin's command is called as "plugin:NAME|CMD".
inline constexpr std::string_view plugin_command_prefix = "plugin:";

struct Capability {
    std::vector<std::string> windows;         // label globs
    std::vector<std::string> webviews;        // label globs
    bool local = true;
    std::vector<std::string> remote_urls;     // "https://host", "https://*.domain"
    std::vector<std::string> permissions;     // "core:default", "allow-x-y", ...
};

struct AccessGrant {
    bool local = false;                       // else remote with `pattern`
    std::string pattern_text;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
};

struct ResolvedAllowList {
    std::map<std::string, std::vector<AccessGrant>> allowed;  // command key -> grants
    std::map<std::string, std::vector<AccessGrant>> denied;
    bool has_app_manifest = false;
};

// Permission names of a command: "allow-" / "deny-" + the name with "-" for "_".
[[nodiscard]] std::string allow_permission_name(std::string_view command);
[[nodiscard]] std::string deny_permission_name(std::string_view command);

// Expands the capability's permissions against the manifest (groups recursively, own
// commands under their names, plugin commands as "plugin:NAME|CMD") and gives every key one
// grant per context. Fails with a text for a permission the manifest does not hold.
[[nodiscard]] std::expected<ResolvedAllowList, std::string> resolve_allow_list(
    const AccessManifest& manifest, const Capability& capability);

// Where a call comes from, as the engine reports the calling frame.
struct CallOrigin {
    bool local = false;                       // served on the shell's own scheme
    std::optional<url::Url> url;              // the frame's address, when remote
};

// The allow-list compiled once: label globs and address patterns parsed.
class AccessCheck {
public:
    [[nodiscard]] static std::expected<AccessCheck, std::string> compile(const ResolvedAllowList& list);
    // The grant that admits the call, or nullopt (the caller answers the access refusal).
    [[nodiscard]] std::optional<AccessGrant> admit(std::string_view command,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const CallOrigin& origin) const;

private:
    struct CompiledGrant;
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

// Whole-label glob: "*" is any run of characters, everything else stands for itself.
[[nodiscard]] bool label_glob_matches(std::string_view pattern, std::string_view label) noexcept;

}  // namespace platform::shell
