#include "platform/url/url_pattern.hpp"

namespace platform::url {
namespace {

std::unexpected<std::string> unsupported(std::string_view text) {
    return std::unexpected("unsupported URL pattern \"" + std::string(text) + "\"");
}

// The URL Standard's scheme: an ASCII letter, then letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view text) noexcept {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text.front())) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// One or more labels, none of them empty.
bool is_labels(std::string_view text) noexcept {
    return !text.empty() && text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
    // Whatever comes before the first "://" must be the scheme, else the probe below would
    // parse another address than the one the text shows.
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || !is_scheme(text.substr(0, separator))) return unsupported(text);
    auto authority = text.substr(separator + 3);
    if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);  // "/" means any path
    UrlPattern pattern;
    pattern.text_ = text;
    if (authority.starts_with("*.")) {
        pattern.any_subdomain_ = true;
        authority.remove_prefix(2);
    }
    // Only a bare host is supported: no user, port, path, query or fragment, no other wildcard.
    if (authority.empty() || authority.find_first_of("/?#@:*\\[]") != std::string_view::npos) return unsupported(text);

    // The host is written in the parser's canonical form, so that matching compares bytes.
    const std::string probe = std::string(text.substr(0, separator + 3)) + std::string(authority) + "/";
    const auto parsed = parse(probe);
    if (!parsed || !parsed->is_special() || parsed->scheme() == "file" || parsed->host_kind() == HostKind::Empty ||
        (pattern.any_subdomain_ && parsed->host_kind() != HostKind::Domain))
        return unsupported(text);
    pattern.scheme_ = parsed->scheme();
    pattern.host_ = *parsed->host();
    return pattern;
}

bool UrlPattern::matches(const Url& url) const noexcept {
    if (url.scheme() != scheme_ || url.port().has_value()) return false;
    const auto host = url.host();
    if (!host) return false;
    if (!any_subdomain_) return *host == host_;
    // Whole labels, then ".", then the domain.
    return host->size() > host_.size() + 1 && host->ends_with(host_) && (*host)[host->size() - host_.size() - 1] == '.' &&
           is_labels(host->substr(0, host->size() - host_.size() - 1));
}

}  // namespace platform::url
