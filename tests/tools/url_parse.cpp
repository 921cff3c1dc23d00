// url-parse: reads one address per line on standard input and prints one JSON object per
// line with the URL Standard's getters, or {"failure":true}, so that the parser can be
// compared with other implementations.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/url/url.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto url = platform::url::parse(line);
        nlohmann::ordered_json out;
        if (!url) {
            out["failure"] = true;
        } else {
            out["href"] = url->href();
            out["protocol"] = url->protocol();
            out["username"] = std::string(url->username());
            out["password"] = std::string(url->password());
            out["host"] = url->host_with_port();
            out["hostname"] = url->hostname();
            out["port"] = url->port_text();
            out["pathname"] = std::string(url->path());
            out["search"] = url->search();
            out["hash"] = url->hash();
            out["origin"] = url->origin();
        }
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return 0;
}
