#include "shared-signin/signin_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/unique_fd.hpp"
#include "platform/os/write_all.hpp"
#include "platform/text/white_space.hpp"
#include "shared-signin/shared_record.hpp"
#include "shared-signin/src/private_directory.hpp"

namespace shared_signin {
namespace {

using platform::os::UniqueFd;

constexpr std::string_view dir_prefix = "tavlo-signin-";
constexpr const char* marker_name = "signed-out-at";

// Low 32 bits of 64-bit FNV-1a: the platform's programs all name the directory this way.
std::uint32_t home_hash(std::string_view bytes) noexcept {
    std::uint32_t hash = 0x84222325u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x1B3u;
    }
    return hash;
}

std::string_view env_or_empty(const char* name) noexcept {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

// An optional sign, then one or more ASCII digits and nothing else, within int64.
std::int64_t parse_marker(std::string_view text) noexcept {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    // from_chars takes "-" but not "+": hand it the digits with the minus kept.
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) return 0;
    return value;
}

// The whole marker, or nullopt on any failure (a directory or a link in its place included).
std::optional<std::string> read_marker(const UniqueFd& dir) {
    UniqueFd fd(::openat(dir.get(), marker_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char chunk[256];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

std::int64_t marker_value(const UniqueFd& dir) {
    const auto text = read_marker(dir);
    if (!text || !platform::text::is_valid_utf8(*text)) return 0;
    return parse_marker(platform::text::trim_white_space(*text));
}

}  // namespace

std::filesystem::path signin_dir() {
    if (const auto given = env_or_empty("TAVLO_SIGNIN_DIR"); !given.empty()) return std::filesystem::path(given);

    std::filesystem::path base;
    if (const auto runtime = env_or_empty("XDG_RUNTIME_DIR"); !runtime.empty()) {
        base = runtime;
    } else if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr) {
        base = tmp;  // whatever it holds, an empty value included
    } else {
        base = "/tmp";
    }

    std::string_view home = env_or_empty("HOME");
    if (!platform::text::is_valid_utf8(home)) home = {};
    char name[9];
    std::snprintf(name, sizeof name, "%08x", home_hash(home));
    std::string leaf(dir_prefix);
    leaf.append(name, 8);
    return base / leaf;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    // A directory that is not ours alone may hold anyone's marker: it counts as unreadable.
    const auto opened = open_private_directory(dir, Create::No);
    return opened ? marker_value(*opened) : 0;
}

void write_signed_out_at(const std::filesystem::path& dir) {
    const auto opened = open_private_directory(dir, Create::Yes);
    if (!opened) return;  // as a marker that cannot be written: nothing is reported

    const std::int64_t now = now_ms();
    const std::int64_t old = marker_value(*opened);
    const std::int64_t next = old == INT64_MAX ? old : std::max(now, old + 1);

    UniqueFd fd(::openat(opened->get(), marker_name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return;  // the marker keeps its old value; nothing is reported
    const std::string line = std::to_string(next) + "\n";
    (void)platform::os::write_all(fd.get(), line);
}

std::atomic<std::int64_t>& last_signed_out_time() noexcept {
    static std::atomic<std::int64_t> value{0};
    return value;
}

}  // namespace shared_signin
