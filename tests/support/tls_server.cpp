/*
 * Runs an HTTPS server on a background thread and answers from a table of handlers that a test can
 * change while it runs. start() loads the certificate, routes the registered methods to
 * State::serve, binds, and returns once the accept loop is running. serve() records the request
 * first, then looks up a handler and turns its ScriptedReply into the response, including replies
 * that block or stream until the end. One mutex guards the routes, the fallback, the records and
 * the released flag. The destructor sets that flag before it stops and joins, so hanging replies
 * can return.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
// httplib.h declares SSLServer only when this macro is defined, so it has to come before the
// include.
#define CPPHTTPLIB_OPENSSL_SUPPORT 1
#endif
#include "tests/support/tls_server.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/text/ascii.hpp"

namespace test_support {

struct TlsServer::State {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::string address;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;  // set once at the end: hanging replies return
    // Keyed by {method, path}; an empty method stands for any method.
    std::map<std::pair<std::string, std::string>, Handler> routes;
    Handler fallback;
    std::vector<RecordedRequest> requests;

    // The exact method wins over the any-method entry: with both {"POST", "/a"} and {"", "/a"}
    // set, a POST to /a gets the first. The handler is returned as a copy and called after the
    // lock is gone, so it may itself call script() or requests() without deadlock. The result is
    // empty when neither a route nor a fallback exists.
    Handler find(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        for (const auto& key : {std::pair{method, path}, std::pair{std::string(), path}}) {
            if (auto found = routes.find(key); found != routes.end()) return found->second;
        }
        return fallback;
    }

    bool is_released() {
        std::lock_guard lock(mutex);
        return released;
    }

    void wait_for_release() {
        std::unique_lock lock(mutex);
        // The predicate lets a reply that arrives after the release return at once instead of
        // waiting for a notification already sent.
        released_cv.wait(lock, [this] { return released; });
    }

    void serve(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        // Cuts at the first "?" only and decodes nothing: "/a?x=1?y" records "x=1?y".
        if (const auto mark = request.target.find('?'); mark != std::string::npos) {
            recorded.query = request.target.substr(mark + 1);
        }
        for (const auto& [name, value] : request.headers) {
            std::string lower = platform::text::ascii_lowercase(name);
            if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port") {
                continue;  // the library's own bookkeeping, not sent by the client
            }
            recorded.headers.emplace_back(std::move(lower), value);
        }
        recorded.body = request.body;
        {
            // Recording comes before the handler runs, so a request whose reply hangs already
            // shows in requests(). The block ends the lock before find() takes the same
            // non-recursive mutex.
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
        }
        Handler handler = find(recorded.method, recorded.path);
        ScriptedReply reply = handler ? handler(recorded) : ScriptedReply(404, {}, "text/plain");

        if (reply.hang == Hang::BeforeReply) {
            wait_for_release();
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.hang == Hang::DuringBody) {
            // The library calls the provider after serve() has returned, when `reply` is gone,
            // hence the captured copy of the body.
            response.set_chunked_content_provider(
                reply.content_type, [this, body = reply.body](std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size());
                    wait_for_release();
                    return false;  // ends the connection without finishing the body
                });
            return;
        }
        if (reply.hang == Hang::EndlessBody) {
            response.set_chunked_content_provider(
                reply.content_type, [this, body = reply.body](std::size_t, httplib::DataSink& sink) {
                    while (!is_released() && sink.write(body.data(), body.size())) {
                    }
                    return false;
                });
            return;
        }
        response.set_content(reply.body, reply.content_type);
    }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

TlsServer::TlsServer() : state_(std::make_unique<State>()) {}

std::expected<std::unique_ptr<TlsServer>, std::string> TlsServer::start(const TestCertificates& certs,
                                                                        const std::string& address, int port) {
    std::unique_ptr<TlsServer> self(new TlsServer());
    // The route and the thread keep this reference. It stays valid when `self` is returned,
    // because State lives on the heap and only the pointer moves.
    State& state = *self->state_;
    state.server = std::make_unique<httplib::SSLServer>(certs.cert_file().c_str(), certs.key_file().c_str());
    if (!state.server->is_valid()) return std::unexpected(std::string("the TLS server could not load its certificate"));
    state.server->set_keep_alive_timeout(1);
    auto route = [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response);
    };
    const char* any = ".*";
    state.server->Get(any, route);
    state.server->Post(any, route);
    state.server->Put(any, route);
    state.server->Delete(any, route);
    state.server->Patch(any, route);
    state.server->Options(any, route);

    state.address = address;
    if (port == 0) {
        state.port = state.server->bind_to_any_port(address);
        if (state.port <= 0) return std::unexpected("cannot listen on " + address);
    } else {
        if (!state.server->bind_to_port(address, port)) {
            return std::unexpected("cannot listen on " + address + ":" + std::to_string(port));
        }
        state.port = port;
    }
    // Binding was done on the caller's thread, so a taken port comes back as an error from
    // start().
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would never return.
    while (!state.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return self;
}

TlsServer::~TlsServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    // Hanging replies must be woken before the join, which waits for the server loop and the
    // replies still running in it.
    state_->released_cv.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int TlsServer::port() const noexcept { return state_->port; }

std::string TlsServer::base_url() const {
    const bool v6 = state_->address.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + state_->address + "]" : state_->address) + ":" + std::to_string(state_->port);
}

void TlsServer::script(std::string method, std::string path, ScriptedReply reply) {
    handle(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void TlsServer::handle(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void TlsServer::set_fallback(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

std::vector<RecordedRequest> TlsServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t TlsServer::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

void TlsServer::clear_requests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

}  // namespace test_support
