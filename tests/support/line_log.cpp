#include "tests/support/line_log.hpp"

#include <fstream>
#include <thread>
#include <utility>

namespace test_support {

std::vector<std::string> read_lines(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    // Only whole lines: a stub may be half-way through writing its line (an argument at a time).
    for (std::string line; std::getline(in, line);)
        if (!in.eof()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> wait_for_lines(const std::filesystem::path& log, std::size_t count,
                                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto lines = read_lines(log);
        if (lines.size() >= count) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_lines(log);
}

}  // namespace test_support
