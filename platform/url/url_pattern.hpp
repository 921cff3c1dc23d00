#pragma once
// The subset of URL patterns that the access check needs: a scheme and a host, written
// "scheme://host" or "scheme://*.domain", with every path, query and fragment admitted.
// Compiled once, matched from any thread.
#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::url {

class UrlPattern {
public:
    // Fails with a text when the pattern is not of the supported form.
    [[nodiscard]] static std::expected<UrlPattern, std::string> compile(std::string_view text);

    // The scheme must be equal; the port must be the scheme's default (empty); user name
    // and password are free. "host" matches that host exactly; "*.domain" matches any host
    // ending in "." + domain with one or more non-empty labels in front, not the domain itself.
    [[nodiscard]] bool matches(const Url& url) const noexcept;

    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
    std::string scheme_;
    std::string host_;        // exact host, or the domain after "*."
    bool any_subdomain_ = false;
};

}  // namespace platform::url
