// The access check over the program's real manifest and capability, and the address
// patterns on their own. Input: label NUL command NUL address [NUL pattern]. An admitted call
// names a granted command from an admitted window label, and comes from a local page or from
// an https page whose host is the platform domain or below it. A pattern that compiles admits
// only its own scheme and host (or, for "*.", hosts with whole labels in front of it).
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "config/access_manifest.hpp"
#include "fuzz_check.hpp"
#include "platform/shell/acl.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using platform::shell::AccessCheck;

// The scheme of the shell's own pages (the shell's kOwnScheme), which count as local.
constexpr std::string_view own_scheme = "shell";

struct Manifest {
    AccessCheck check;
    std::set<std::string, std::less<>> keys;
};

const Manifest& manifest() {
    static const Manifest compiled = [] {
        auto list = platform::shell::resolve_allow_list(tavlo::config::access_manifest(),
                                                        tavlo::config::shell_capability());
        if (!list) fuzz::broken("the manifest resolves", list.error());
        auto check = AccessCheck::compile(*list);
        if (!check) fuzz::broken("the allow-list compiles", check.error());
        Manifest m{std::move(*check), {}};
        for (const auto& entry : list->allowed) m.keys.insert(entry.first);
        return m;
    }();
    return compiled;
}

bool whole_labels(std::string_view text) {
    return !text.empty() && text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

// The host equal to `domain`, or one or more whole labels, ".", and `domain` (which may end
// with a dot of its own, as a pattern's may).
bool at_or_below(std::string_view host, std::string_view domain, bool strictly_below) {
    if (host == domain) return !strictly_below;
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.' &&
           whole_labels(host.substr(0, host.size() - domain.size() - 1));
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto cut = text.find('\0', start);
        out.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return out;
        start = cut + 1;
    }
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
}

void check_call(std::string_view label, std::string_view command, std::string_view address) {
    platform::shell::CallOrigin origin;
    if (auto url = platform::url::parse(address)) {
        if (url->scheme() == own_scheme) {
            origin.local = true;
        } else {
            origin.url = std::move(*url);
        }
    }
    const auto grant = manifest().check.admit(command, label, label, origin);
    if (!grant) return;
    fuzz::expect(manifest().keys.contains(command), "an admitted command is granted", command);
    fuzz::expect(label == "main" || label.starts_with("tavlo-battle-") || label.starts_with("private-"),
                 "an admitted window label is one of the capability's", label);
    fuzz::expect(grant->local == origin.local, "a local page is admitted by the local grant only", address);
    if (origin.local) return;
    fuzz::expect(origin.url.has_value(), "a remote call has an address", address);
    fuzz::expect(origin.url->scheme() == "https" && !origin.url->port(), "an admitted page is https", address);
    const auto host = origin.url->host();
    fuzz::expect(host && at_or_below(*host, build_settings::platform_domain, false),
                 "an admitted page's host is the platform domain or below it", address, host.value_or(""));
}

void check_pattern(std::string_view text, std::string_view address) {
    const auto pattern = platform::url::UrlPattern::compile(text);
    if (!pattern) return;
    const auto url = platform::url::parse(address);
    if (!url || !pattern->matches(*url)) return;
    const auto separator = text.find("://");
    fuzz::expect(separator != std::string_view::npos, "a compiled pattern has \"://\"", text);
    fuzz::expect(url->scheme() == ascii_lower(text.substr(0, separator)), "a pattern admits its own scheme only", text,
                 address);
    std::string_view authority = text.substr(separator + 3);
    if (authority.ends_with('/')) authority.remove_suffix(1);
    const bool any_subdomain = authority.starts_with("*.");
    if (any_subdomain) authority.remove_prefix(2);
    const auto own = platform::url::parse(std::string(url->scheme()) + "://" + std::string(authority) + "/");
    fuzz::expect(own && own->host() && url->host(), "a pattern's host parses", text);
    const bool own_host = any_subdomain ? at_or_below(*url->host(), *own->host(), true) : *url->host() == *own->host();
    fuzz::expect(own_host, "a pattern admits its own host only", text, address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(fuzz::as_text(data, size));
    if (parts.size() < 3) return 0;
    check_call(parts[0], parts[1], parts[2]);
    if (parts.size() > 3) check_pattern(parts[3], parts[2]);
    return 0;
}
