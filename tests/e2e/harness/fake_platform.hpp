#pragma once
// The fake platform: one HTTPS server on 127.0.0.1:443 for every name of the sandbox (and
// the same routes over plain HTTP on port 80, for pages that arrive without TLS). It
// serves the test's pages per host, the page helper script, a result drop for pages, and the
// platform's sign-in endpoints with replies the test scripts; it records every request.
// Owned by one test; its handlers run on the server's threads, the test reads under a lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/harness/shared_support.hpp"

namespace httplib {
class Server;
}

namespace e2e {

struct RecordedRequest {
    std::string method;
    std::string scheme;  // "https" or "http"
    std::string host;    // the Host header without a port
    std::string path;    // decoded path, no query
    std::string target;  // the request target as sent (path and raw query)
    std::multimap<std::string, std::string> params;  // decoded query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;  // name in lower case
    [[nodiscard]] std::optional<std::string> param(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // How long the platform takes before it answers (other requests are served meanwhile).
    std::chrono::milliseconds delay{0};
};

// What a page posted to /__result?key=K.
struct PageResult {
    std::string host;
    nlohmann::json value;
};

// The hand-off address's default answer: a cookie of this name (value: the ticket), then a
// redirect to the return path.
inline constexpr std::string_view session_cookie = "tavlo_e2e_session";

class FakePlatform {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<FakePlatform>, std::string> start(const std::string& cert_path,
                                                                                        const std::string& key_path);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // A page for GET on host + path (any query). `html` is sent as text/html.
    void page(std::string_view host, std::string_view path, std::string html);
    // The answer for every request to `path` on any host (sign-in endpoints, the hand-off).
    void reply(std::string_view path, Reply reply);
    // An answer made from each request (runs on a server thread, under the platform's lock).
    using Responder = std::function<Reply(const RecordedRequest&)>;
    void respond(std::string_view path, Responder responder);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // Waits for the first request for which `match` holds, counting from request `from`.
    [[nodiscard]] std::optional<RecordedRequest> wait_request(const std::function<bool(const RecordedRequest&)>& match,
                                                              std::size_t from = 0,
                                                              Clock::duration limit = wait_limit) const;

    // Results in the order pages posted them.
    [[nodiscard]] std::vector<PageResult> results(std::string_view key) const;
    // Waits until at least `count` results under `key` have come; answers the last of them.
    [[nodiscard]] std::optional<PageResult> wait_result(std::string_view key, std::size_t count = 1,
                                                        Clock::duration limit = wait_limit) const;

    // The request log as text, for failure messages.
    [[nodiscard]] std::string describe() const;

private:
    FakePlatform() = default;
    void handle(const RecordedRequest& request, Reply& out);

    std::unique_ptr<httplib::Server> server_;        // HTTPS
    std::unique_ptr<httplib::Server> plain_server_;  // HTTP
    std::thread thread_;
    std::thread plain_thread_;
    std::atomic<bool> served_{false};  // set by each thread when its server's loop has ended
    std::atomic<bool> plain_served_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, std::string> pages_;  // (host, path) -> html
    std::map<std::string, Responder> responders_;                       // path -> answer
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::vector<PageResult>> results_;
};

}  // namespace e2e
