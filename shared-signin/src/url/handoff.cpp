#include "shared-signin/handoff.hpp"

#include "platform/text/white_space.hpp"
#include "shared-signin/signin_client.hpp"

namespace shared_signin {
namespace {

bool is_unreserved(unsigned char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string url_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string sanitize_next_path(std::string_view address) {
    std::string_view text = platform::text::trim_white_space(address);
    if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        text.remove_prefix(scheme_end + 3);
    }
    const auto start = text.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    text.remove_prefix(start);
    // Only one leading "/": "//host" would name another host in the page's eyes.
    while (text.starts_with("//")) text.remove_prefix(1);
    std::string path;
    if (!text.starts_with('/')) path.push_back('/');
    path.append(text);
    return path;
}

std::string handoff_url(std::string_view ticket, std::string_view next_path) {
    std::string address = base_address();
    address += "/api/sso/session?ticket=";
    address += url_encode(ticket);
    address += "&next=";
    address += url_encode(next_path);
    return address;
}

}  // namespace shared_signin
