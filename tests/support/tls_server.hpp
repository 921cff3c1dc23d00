#pragma once
// A loopback HTTPS server for tests, with scripted replies per method and path, that records
// every request it receives. It serves on its own threads; script it and read its records
// from any thread. Ending it releases replies that hang, then stops and joins its threads.
//
//   auto certs = test_support::TestCertificates::make({"127.0.0.1", "localhost"});
//   auto server = test_support::TlsServer::start(*certs);           // port chosen freely
//   (*server)->script("POST", "/api/auth/refresh", {200, R"({"a":1})"});
//   ... point the client at (*server)->base_url() with SSL_CERT_FILE=certs->ca_file() ...
//   auto seen = (*server)->requests();                              // method, path, headers, body
//
// A path that nothing scripts answers 404 with an empty body.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_certificates.hpp"

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw, without "?"; empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;

    // The first header of that (lower-case) name.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

enum class Hang {
    No,
    BeforeReply,  // no status ever comes (until the server ends)
    DuringBody,   // status and headers come, the body never ends
    EndlessBody,  // status and headers come, then the body (not empty) again and again until
                  // the client leaves or the server ends
};

struct ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(int status_, std::string body_, std::string content_type_ = "application/json",
                  std::vector<std::pair<std::string, std::string>> headers_ = {}, Hang hang_ = Hang::No)
        : status(status_), body(std::move(body_)), content_type(std::move(content_type_)),
          headers(std::move(headers_)), hang(hang_) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"location", "https://x/"}
    Hang hang = Hang::No;
};

using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

class TlsServer {
public:
    // Listens on `address`:`port` (0: any free port) with the certificates' leaf.
    [[nodiscard]] static std::expected<std::unique_ptr<TlsServer>, std::string> start(
        const TestCertificates& certs, const std::string& address = "127.0.0.1", int port = 0);
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    ~TlsServer();

    [[nodiscard]] int port() const noexcept;
    // "https://<address>:<port>"
    [[nodiscard]] std::string base_url() const;

    // The reply for a method ("" for any) and an exact path; a later script replaces it.
    void script(std::string method, std::string path, ScriptedReply reply);
    // The same with a reply computed per request (called on a server thread).
    void handle(std::string method, std::string path, Handler handler);
    // For requests that no script or handler matches; replaces the 404.
    void set_fallback(Handler handler);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;
    void clear_requests();

    struct State;

private:
    TlsServer();
    std::unique_ptr<State> state_;
};

}  // namespace test_support
