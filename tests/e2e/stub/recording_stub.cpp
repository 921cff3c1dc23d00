// A recording stand-in for an external tool that cannot act in a test (speech tool,
// elevation, package tool, opener, service manager). Installed under the tool's name in a
// directory first on PATH; each run appends one JSON line {"tool": name, "args": [...]} to
// $TAVLO_E2E_STUB_LOG and exits with $TAVLO_E2E_STUB_STATUS_<NAME> (default 0), NAME being
// the tool's name in upper case with "_" for "-".
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    std::string tool = argc > 0 ? argv[0] : "";
    if (const auto slash = tool.rfind('/'); slash != std::string::npos) tool.erase(0, slash + 1);

    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    // Arguments are bytes: keep what is not UTF-8 visible instead of failing.
    const std::string line =
        nlohmann::json{{"tool", tool}, {"args", args}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    if (const char* log = std::getenv("TAVLO_E2E_STUB_LOG"); log != nullptr) {
        // One write of the whole line on an O_APPEND descriptor: lines of parallel runs do
        // not interleave.
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t wrote = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }

    std::string variable = "TAVLO_E2E_STUB_STATUS_";
    for (const char c : tool) variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* status = std::getenv(variable.c_str());
    return status != nullptr ? std::atoi(status) : 0;
}
