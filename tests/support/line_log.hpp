#pragma once
// A text log that recording stubs append to, one line per call. Any thread.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The log's whole lines so far (a line still being written is not one yet); none when it
// does not exist yet.
[[nodiscard]] std::vector<std::string> read_lines(const std::filesystem::path& log);

// A child that is not waited for writes its line some time later: wait until the log has
// `count` lines or `limit` has passed, then answer what is there.
[[nodiscard]] std::vector<std::string> wait_for_lines(const std::filesystem::path& log, std::size_t count,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace test_support
