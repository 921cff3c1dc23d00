/*
 * Turns a capability's permission references into command keys, then decides calls against them.
 * resolve_allow_list runs one Expansion over the manifest and gives every resulting key the same
 * grants. AccessCheck::compile parses the address patterns and lays the keys out in sorted
 * vectors. admit searches those vectors, denied before allowed, and then looks for a grant that
 * fits both the calling page and one of its labels. The compiled data is const, and copies of a
 * check share it.
 */
#include "platform/shell/acl.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace platform::shell {

namespace {

constexpr std::string_view default_set_name = "default";
constexpr std::string_view plugin_entry_prefix = "core:";

// "allow-" with "read_file" gives "allow-read-file"; a command spelled "read-file" would get the
// same name.
[[nodiscard]] std::string permission_name(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    for (const char c : command) {
        out += c == '_' ? '-' : c;
    }
    return out;
}

// The key a page calls a command by: own commands by name, plugin commands as
// "plugin:NAME|CMD" with NAME the entry's key without "core:".
[[nodiscard]] std::string command_key(std::string_view entry_key, std::string_view command) {
    if (entry_key == app_manifest_key) {
        return std::string(command);
    }
    // "core:window" with "set_title" gives "plugin:window|set_title". An entry key without the
    // prefix is used whole.
    std::string_view plugin = entry_key;
    if (plugin.starts_with(plugin_entry_prefix)) {
        plugin.remove_prefix(plugin_entry_prefix.size());
    }
    std::string key(plugin_command_prefix);
    key += plugin;
    key += '|';
    key += command;
    return key;
}

// Expands permission references into command keys. A reference "ENTRY:NAME" names a
// permission, group or default set of ENTRY; a bare "NAME" one of the entry it is read in
// (the program's own entry at the top).
class Expansion {
public:
    explicit Expansion(const AccessManifest& manifest) : manifest_(manifest) {}

    // Walks groups depth first, adding to both sets as it goes. A failure leaves the earlier
    // additions in place, so the sets are usable only when every call succeeded.
    [[nodiscard]] std::expected<void, std::string> add(std::string_view reference,
                                                       std::string_view context) {
        // The last colon splits, because entry keys may hold one themselves:
        // "core:window:allow-close" is "allow-close" in "core:window", while "core:default" is
        // "default" in "core".
        const auto colon = reference.rfind(':');
        const std::string_view entry_key = colon == std::string_view::npos ? context : reference.substr(0, colon);
        const std::string_view name = colon == std::string_view::npos ? reference : reference.substr(colon + 1);
        // Qualified by entry, so that "default" read in two entries counts as two references,
        // while a bare name and its full form count as one.
        const std::string full = std::string(entry_key) + ":" + std::string(name);
        if (!seen_.insert(full).second) {
            return {};  // expanded already (also ends a cycle of groups)
        }
        const auto entry = manifest_.find(std::string(entry_key));
        if (entry == manifest_.end()) {
            return std::unexpected(not_found(reference));
        }
        const ManifestEntry& e = entry->second;
        const PermissionGroup* group = nullptr;
        // Lookup order is default set, group, permission: the first hit hides a later one of the
        // same name. Without a default set, "default" is looked up like any other name.
        if (name == default_set_name && e.default_set) {
            group = &*e.default_set;
        } else if (const auto g = e.groups.find(std::string(name)); g != e.groups.end()) {
            group = &g->second;
        }
        if (group != nullptr) {
            for (const auto& member : group->members) {
                // Bare member names are read in the entry that holds the group, not in the
                // caller's context. The key passed down lives in the manifest, so the view
                // outlasts the recursion.
                if (auto r = add(member, entry->first); !r) {
                    return r;
                }
            }
            return {};
        }
        const auto p = e.permissions.find(std::string(name));
        if (p == e.permissions.end()) {
            return std::unexpected(not_found(reference));
        }
        // One permission may both allow and deny; a key can land in both sets, and admit lets the
        // denial win.
        for (const auto& command : p->second.allow) {
            allowed.insert(command_key(entry->first, command));
        }
        for (const auto& command : p->second.deny) {
            denied.insert(command_key(entry->first, command));
        }
        return {};
    }

    std::set<std::string> allowed;
    std::set<std::string> denied;

private:
    [[nodiscard]] static std::string not_found(std::string_view reference) {
        return "permission " + std::string(reference) + " not found in the access manifest";
    }

    // Held by reference: the manifest must outlive the expansion.
    const AccessManifest& manifest_;
    std::set<std::string> seen_;
};

// Label patterns are compared in order, so the same globs listed differently count as different
// grants.
[[nodiscard]] bool same_grant(const AccessGrant& a, const AccessGrant& b) {
    return a.local == b.local && a.pattern_text == b.pattern_text && a.window_patterns == b.window_patterns &&
           a.webview_patterns == b.webview_patterns;
}

[[nodiscard]] bool same_grants(const std::vector<AccessGrant>& a, const std::vector<AccessGrant>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_grant);
}

[[nodiscard]] bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return label_glob_matches(p, label); });
}

}  // namespace

std::string allow_permission_name(std::string_view command) {
    return permission_name("allow-", command);
}

std::string deny_permission_name(std::string_view command) {
    return permission_name("deny-", command);
}

std::expected<ResolvedAllowList, std::string> resolve_allow_list(const AccessManifest& manifest,
                                                                 const Capability& capability) {
    Expansion expansion(manifest);
    for (const auto& reference : capability.permissions) {
        if (auto r = expansion.add(reference, app_manifest_key); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }

    // One grant per context: local first, then the address patterns in order.
    std::vector<AccessGrant> grants;
    // Local pages get a grant with no pattern text. With local off and no remote addresses the
    // list stays empty, and the allowed keys then admit nothing.
    if (capability.local) {
        grants.push_back({true, {}, capability.windows, capability.webviews});
    }
    for (const auto& pattern : capability.remote_urls) {
        grants.push_back({false, pattern, capability.windows, capability.webviews});
    }

    ResolvedAllowList list;
    for (const auto& key : expansion.allowed) {
        list.allowed.emplace(key, grants);
    }
    for (const auto& key : expansion.denied) {
        list.denied.emplace(key, grants);
    }
    list.has_app_manifest = manifest.contains(std::string(app_manifest_key));
    return list;
}

struct AccessCheck::CompiledGrant {
    AccessGrant grant;
    std::optional<url::UrlPattern> pattern;  // for a remote grant
};

// Keys in byte order, each pointing at its grant list; keys with equal grants share one.
struct AccessCheck::Compiled {
    // The number is an index into grant_lists.
    std::vector<std::pair<std::string, std::size_t>> allowed;
    std::vector<std::string> denied;
    std::vector<std::vector<CompiledGrant>> grant_lists;
};

std::expected<AccessCheck, std::string> AccessCheck::compile(const ResolvedAllowList& list) {
    auto compiled = std::make_shared<Compiled>();
    // Runs parallel to grant_lists: sources[i] is what grant_lists[i] was compiled from. The
    // pointers refer into `list`, which stays unchanged during the call.
    std::vector<const std::vector<AccessGrant>*> sources;  // the list each compiled one came from
    compiled->allowed.reserve(list.allowed.size());
    for (const auto& [key, grants] : list.allowed) {  // std::map: already in byte order
        std::size_t index = 0;
        // A linear search is enough for lists from resolve_allow_list, where all keys carry equal
        // grants: the first key compiles them and the others match at index 0.
        while (index < sources.size() && !same_grants(*sources[index], grants)) {
            ++index;
        }
        if (index == sources.size()) {
            std::vector<CompiledGrant> out;
            for (const auto& g : grants) {
                CompiledGrant c{g, std::nullopt};
                if (!g.local) {
                    auto pattern = url::UrlPattern::compile(g.pattern_text);
                    if (!pattern) {
                        // One pattern that does not parse fails the whole compile; no partial
                        // check is handed out.
                        return std::unexpected(std::move(pattern.error()));
                    }
                    c.pattern = std::move(*pattern);
                }
                out.push_back(std::move(c));
            }
            compiled->grant_lists.push_back(std::move(out));
            sources.push_back(&grants);
        }
        compiled->allowed.emplace_back(key, index);
    }
    // Only the key is kept, so a denied command is refused whatever the page, window or webview.
    // Map order leaves the vector sorted, as the binary search in admit needs.
    for (const auto& [key, grants] : list.denied) {
        compiled->denied.push_back(key);
    }
    AccessCheck check;
    check.compiled_ = std::move(compiled);
    return check;
}

std::optional<AccessGrant> AccessCheck::admit(std::string_view command, std::string_view window_label,
                                              std::string_view webview_label, const CallOrigin& origin) const {
    // A default-constructed check holds no data and refuses everything.
    if (!compiled_) {
        return std::nullopt;
    }
    const Compiled& c = *compiled_;
    // std::less<> compares the stored strings with the view directly, without building a
    // std::string.
    if (std::binary_search(c.denied.begin(), c.denied.end(), command, std::less<>{})) {
        return std::nullopt;
    }
    const auto it = std::lower_bound(c.allowed.begin(), c.allowed.end(), command,
                                     [](const auto& entry, std::string_view name) { return entry.first < name; });
    if (it == c.allowed.end() || it->first != command) {
        return std::nullopt;
    }
    for (const CompiledGrant& g : c.grant_lists[it->second]) {
        // Dereferencing the pattern relies on compile having set one for each grant that is not
        // local. A remote origin without an address matches no grant.
        const bool page_matches =
            g.grant.local ? origin.local : !origin.local && origin.url && g.pattern->matches(*origin.url);
        // Either label is enough: a webview glob or a window glob. A grant with both lists empty
        // admits nothing.
        if (page_matches && (any_glob_matches(g.grant.webview_patterns, webview_label) ||
                             any_glob_matches(g.grant.window_patterns, window_label))) {
            return g.grant;
        }
    }
    return std::nullopt;
}

// Linear glob matching: on a mismatch, the last "*" takes one more character.
bool label_glob_matches(std::string_view pattern, std::string_view label) noexcept {
    std::size_t p = 0;
    std::size_t l = 0;
    // Position of the last "*" seen in the pattern; npos until there is one. star_label is where
    // in the label the text after that "*" is currently tried.
    std::size_t star = std::string_view::npos;
    std::size_t star_label = 0;
    while (l < label.size()) {
        // The star is tested before the literal match, so a "*" in the label cannot use up the
        // pattern's "*" as a plain character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_label = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // "a*c" on "abcc": the star first takes nothing, "b" fails against "c", so it takes
            // "b". "c" then matches but a "c" is left over, so the star grows to "bc" and the last
            // "c" ends the match.
            p = star + 1;
            l = ++star_label;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "main*" fits "main". Anything else left over
    // means the label was too short; an empty pattern fits only an empty label.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace platform::shell
