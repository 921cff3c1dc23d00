#pragma once
// Readers of a command's named arguments, with the refusal texts the page receives:
//   "invalid args `KEY` for command `NAME`: " + reason
// reasons: "command NAME missing required key KEY";
//          "invalid type: FOUND, expected WANTED" (WANTED: "a string", "f64", "u64", "f32",
//          "a sequence");
//          "invalid value: integer `N`, expected u64";
//          "command NAME expected a value for key KEY but the IPC call used a bytes payload".
// FOUND: "null", "boolean `true`", "integer `5`", "floating point `2.5`",
//        "string \"...\"" (quoted literal), "sequence", "map".
// The body is parsed once, on construction. Of two members with one name the last counts;
// an integer beyond 64 bits counts as a floating-point number; a lone surrogate escape is
// read as U+FFFD; any depth of nesting is read. Use on one thread at a time.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/request.hpp"

namespace platform::shell {

class ArgReader {
public:
    // The call's arguments: JSON text, or raw bytes. `padded` tells that at least 64
    // readable bytes follow `data` (as they follow a Body's), so it is parsed in place;
    // otherwise it is copied once.
    struct Input {
        std::string_view data;
        bool bytes = false;
        bool padded = false;
    };
    ArgReader(std::string_view command, Input input);
    ArgReader(std::string_view command, const Body& body)
        : ArgReader(command, Input{body.data(), body.is_bytes(), true}) {}
    ~ArgReader();
    ArgReader(const ArgReader&) = delete;
    ArgReader& operator=(const ArgReader&) = delete;

    // A JSON string (empty accepted); absent: missing key; anything else, null included: type.
    [[nodiscard]] std::expected<std::string, std::string> required_text(std::string_view key);
    // Absent or null: nullopt.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key);
    // Any JSON number as a double.
    [[nodiscard]] std::expected<std::optional<double>, std::string> optional_number(std::string_view key);
    // A JSON integer 0..2^64-1.
    [[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_count(std::string_view key);
    // Any JSON number, as a 32-bit float.
    [[nodiscard]] std::expected<std::optional<float>, std::string> optional_float(std::string_view key);
    // Any JSON number as a double; absent: missing key; anything else, null included: type.
    [[nodiscard]] std::expected<double, std::string> required_number(std::string_view key);
    // A JSON array of strings (empty accepted); an element of another type is named in
    // the refusal with the wanted "a string".
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> required_text_list(std::string_view key);
    // A JSON integer 0..2^64-1; absent: missing key; null: type.
    [[nodiscard]] std::expected<std::uint64_t, std::string> required_count(std::string_view key);
    // true or false ("a boolean").
    [[nodiscard]] std::expected<std::optional<bool>, std::string> optional_flag(std::string_view key);
    [[nodiscard]] std::expected<bool, std::string> required_flag(std::string_view key);
    // A sequence ("a sequence") of counts, each refused as optional_count refuses it.
    [[nodiscard]] std::expected<std::vector<std::uint64_t>, std::string> required_counts(std::string_view key);
    [[nodiscard]] std::expected<std::optional<std::vector<std::uint64_t>>, std::string> optional_counts(
        std::string_view key);
    // A sequence of integers 0..255 (others: "invalid value: integer `N`, expected u8").
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> required_bytes(std::string_view key);

private:
    struct Parsed;
    enum class Kind : unsigned char;
    struct Found;
    [[nodiscard]] std::expected<Found, std::string> find(std::string_view key, Kind kind) const;
    // The member read by `read`, or none when absent (or null, for a kind where null is none).
    template <class T, class Read>
    [[nodiscard]] std::expected<std::optional<T>, std::string> given(std::string_view key, Kind kind,
                                                                     Read read) const;
    [[nodiscard]] std::expected<std::optional<double>, std::string> number(std::string_view key, Kind kind) const;
    [[nodiscard]] std::string refusal(std::string_view key, std::string_view reason) const;
    [[nodiscard]] std::string wrong_type(std::string_view key, const Found& found, Kind kind) const;
    [[nodiscard]] std::expected<std::uint64_t, std::string> count_of(std::string_view key, const Found& found) const;
    [[nodiscard]] std::expected<std::optional<bool>, std::string> flag(std::string_view key, Kind kind) const;
    template <class Element, class Read>
    [[nodiscard]] std::expected<std::optional<std::vector<Element>>, std::string> sequence(std::string_view key,
                                                                                           Kind kind,
                                                                                           Read read) const;

    std::string command_;
    bool bytes_ = false;
    std::unique_ptr<Parsed> parsed_;
};

}  // namespace platform::shell
