/*
 * Runs two httplib servers, HTTPS and plain HTTP, whose shared catch-all route turns each request
 * into a RecordedRequest and lets handle choose the reply. The log, pages, responders and results
 * sit behind one mutex: server threads fill the log and results, while the test's thread registers
 * answers and reads copies. Each pass through handle that takes the lock ends by waking the wait
 * calls, which then rescan the shared state. start binds both ports before launching the threads,
 * and the destructor ends both loops before joining them.
 */
#include "tests/e2e/harness/fake_platform.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/text/ascii.hpp"
#include "tests/e2e/harness/pages.hpp"

namespace e2e {
namespace {

using platform::text::ascii_lowercase;

// The host is lowercased and loses its port, so "App.Test:443" becomes "app.test"; page lookup
// compares exactly, so pages must be registered under that form. A bracketed IPv6 host is kept
// whole, because its colons are not all port separators.
RecordedRequest record_of(const httplib::Request& request, const char* scheme) {
    RecordedRequest recorded;
    recorded.scheme = scheme;
    recorded.method = request.method;
    std::string host = ascii_lowercase(request.get_header_value("Host"));
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
        host.resize(colon);
    }
    recorded.host = std::move(host);
    recorded.path = request.path;
    recorded.target = request.target;
    for (const auto& [name, value] : request.params) recorded.params.emplace(name, value);
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(ascii_lowercase(name), value);
    recorded.body = request.body;
    return recorded;
}

// The platform's hand-off page: signs the web view in (a cookie) and returns to the path.
Reply default_handoff(const RecordedRequest& request) {
    // A missing, empty or relative value such as "home" falls back to "/". A missing ticket still
    // sets the cookie, with an empty value.
    std::string next = request.param("next").value_or("/");
    if (next.empty() || next.front() != '/') next = "/";
    Reply reply{302, "", "text/plain", {}};
    reply.headers.emplace_back("Location", next);
    reply.headers.emplace_back("Set-Cookie", std::string(session_cookie) + "=" + request.param("ticket").value_or("") +
                                                 "; Path=/; Secure; SameSite=Lax");
    return reply;
}

}  // namespace

// The match is exact against the lowercased stored names, and the first of several equal headers
// wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// A parameter that is present but empty gives an empty string, which callers can tell from nullopt
// for an absent one.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    const auto found = params.find(std::string(name));
    if (found == params.end()) return std::nullopt;
    return found->second;
}

std::expected<std::unique_ptr<FakePlatform>, std::string> FakePlatform::start(const std::string& cert_path,
                                                                             const std::string& key_path) {
    std::unique_ptr<FakePlatform> platform(new FakePlatform());
    auto tls = std::make_unique<httplib::SSLServer>(cert_path.c_str(), key_path.c_str());
    // Checked before server_ is set, so after this failure the destructor finds no server to stop.
    if (!tls->is_valid()) return std::unexpected("the certificate or key could not be loaded");
    platform->server_ = std::move(tls);
    platform->plain_server_ = std::make_unique<httplib::Server>();
    // The handlers and threads keep this raw pointer. It stays valid when the unique_ptr is moved
    // to the caller, since the object itself does not move.
    FakePlatform* self = platform.get();
    for (auto* server : {platform->server_.get(), platform->plain_server_.get()}) {
        const char* scheme = server == platform->server_.get() ? "https" : "http";
        // The web engine keeps several connections per host alive; enough workers for all.
        server->new_task_queue = [] { return new httplib::ThreadPool(48); };
        // Seconds. An idle kept-open connection occupies a worker until this runs out, so a short
        // value hands workers back quickly.
        server->set_keep_alive_timeout(2);
        auto route = [self, scheme](const httplib::Request& request, httplib::Response& response) {
            // This 404 is what the client gets when handle finds no match and leaves the reply
            // untouched.
            Reply reply{404, "no such page", "text/plain", {}};
            self->handle(record_of(request, scheme), reply);
            // handle has already released the lock and notified, so a delayed reply blocks only
            // its own worker, and a test can see the request before the answer is sent.
            std::this_thread::sleep_for(reply.delay);
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers) response.set_header(name, value);
            response.set_content(reply.body, reply.content_type.c_str());
        };
        // A method without a route here, such as PATCH, never reaches handle and so is not logged.
        server->Get(".*", route);
        server->Post(".*", route);
        server->Put(".*", route);
        server->Delete(".*", route);
        server->Options(".*", route);
    }
    // Binding on the caller's thread reports a taken port as an error from start, and lets clients
    // connect as soon as start returns, even if the loop has not begun.
    if (!platform->server_->bind_to_port("127.0.0.1", 443)) return std::unexpected("cannot listen on 127.0.0.1:443");
    if (!platform->plain_server_->bind_to_port("127.0.0.1", 80)) return std::unexpected("cannot listen on 127.0.0.1:80");
    platform->thread_ = std::thread([self] {
        self->server_->listen_after_bind();
        self->served_ = true;
    });
    platform->plain_thread_ = std::thread([self] {
        self->plain_server_->listen_after_bind();
        self->plain_served_ = true;
    });
    return platform;
}

FakePlatform::~FakePlatform() {
    // A stop that comes before a server's loop has begun is lost: repeat it until the loop
    // has ended.
    const std::array<std::pair<httplib::Server*, std::atomic<bool>*>, 2> servers{
        {{server_.get(), &served_}, {plain_server_.get(), &plain_served_}}};
    for (const auto& [server, served] : servers) {
        if (server == nullptr) continue;
        while (!*served) {
            server->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The flag is set just before the thread function returns, so the join is still needed: the
    // threads use this object, and destroying a joinable std::thread terminates the process.
    if (thread_.joinable()) thread_.join();
    if (plain_thread_.joinable()) plain_thread_.join();
}

void FakePlatform::page(std::string_view host, std::string_view path, std::string html) {
    std::lock_guard lock(mutex_);
    // Registering the same host and path again replaces the page for later requests.
    pages_[{std::string(host), std::string(path)}] = std::move(html);
}

void FakePlatform::reply(std::string_view path, Reply reply) {
    // The lambda returns a fresh copy each time, so one scripted reply serves any number of
    // requests. No lock is taken here, because respond takes the non-recursive mutex itself.
    respond(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakePlatform::respond(std::string_view path, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[std::string(path)] = std::move(responder);
}

// Precedence is helper script, result drop, responder, page, then the default hand-off. A
// responder therefore overrides a page on the same path, for any host and method.
void FakePlatform::handle(const RecordedRequest& request, Reply& out) {
    if (request.path == "/__e2e.js") {
        out = Reply{200, std::string(page_helper_script()), "text/javascript", {}};
        return;
    }
    std::unique_lock lock(mutex_);
    if (request.path == "/__result" && request.method == "POST") {
        PageResult result{request.host, nlohmann::json::parse(request.body, nullptr, false)};
        // Parsing runs without exceptions and marks bad input as discarded; such a body is kept as
        // a plain string, so the text oops becomes the JSON string "oops".
        if (result.value.is_discarded()) result.value = request.body;
        results_[request.param("key").value_or("")].push_back(std::move(result));
        out = Reply{204, "", "text/plain", {}};
    } else {
        // Logged before an answer is sought, so requests that end in 404 appear too. Helper script
        // loads and posted results do not.
        requests_.push_back(request);
        if (const auto scripted = responders_.find(request.path); scripted != responders_.end()) {
            // Runs with mutex_ held, so a responder that calls back into this object's locking
            // methods would deadlock.
            out = scripted->second(request);
        } else if (const auto page = pages_.find({request.host, request.path});
                   page != pages_.end() && request.method == "GET") {
            // no-store makes a reload fetch the page again, so it is logged again and picks up a
            // replaced page.
            out = Reply{200, page->second, "text/html; charset=utf-8", {{"Cache-Control", "no-store"}}};
        } else if (request.path == "/api/sso/session") {
            out = default_handoff(request);
        }
    }
    lock.unlock();
    changed_.notify_all();
}

std::vector<RecordedRequest> FakePlatform::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> found;
    for (const auto& request : requests_) {
        if (request.path == path) found.push_back(request);
    }
    return found;
}

std::optional<RecordedRequest> FakePlatform::wait_request(const std::function<bool(const RecordedRequest&)>& match,
                                                          std::size_t from, Clock::duration limit) const {
    std::unique_lock lock(mutex_);
    std::optional<RecordedRequest> found;
    // The predicate runs under the lock at once and after each wake, so an earlier request counts
    // too. With from = 3, the first three logged requests are skipped. A timeout leaves found
    // empty, and match must not call this object's locking methods.
    changed_.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < requests_.size(); ++i) {
            if (match(requests_[i])) {
                found = requests_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<PageResult> FakePlatform::results(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = results_.find(std::string(key));
    return found == results_.end() ? std::vector<PageResult>{} : found->second;
}

std::optional<PageResult> FakePlatform::wait_result(std::string_view key, std::size_t count,
                                                    Clock::duration limit) const {
    std::unique_lock lock(mutex_);
    std::optional<PageResult> found;
    changed_.wait_for(lock, limit, [&] {
        const auto entry = results_.find(std::string(key));
        if (entry == results_.end() || entry->second.size() < count) return false;
        // count is one-based and must be at least 1: count = 2 answers entry[1], even when more
        // results have come.
        found = entry->second[count - 1];
        return true;
    });
    return found;
}

std::string FakePlatform::describe() const {
    std::lock_guard lock(mutex_);
    std::ostringstream text;
    text << "requests seen by the fake platform:\n";
    for (const auto& request : requests_) text << "  " << request.method << " " << request.scheme << "://" << request.host << request.target << "\n";
    text << "results posted:";
    // Results are listed by key in sorted order, and by arrival only within one key.
    for (const auto& [key, values] : results_) {
        for (const auto& value : values) text << "\n  " << key << " @" << value.host << ": " << value.value.dump();
    }
    return text.str();
}

}  // namespace e2e
