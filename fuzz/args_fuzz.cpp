// The command argument reader on any body, for every argument kind: read in place (padded),
// from a copy (unpadded) and as a bytes payload. The two JSON readings agree, every refusal
// names its key and command and is UTF-8, and the kinds agree with each other on one value.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/shell/args.hpp"
#include "platform/text/white_space.hpp"

namespace {

using platform::shell::ArgReader;

constexpr std::string_view command = "cmd";
// The empty string is a key like the other and goes through the same checks.
constexpr std::string_view keys[] = {"k", ""};

// One result per argument kind for the same body and key. The outer expected holds a refusal; an
// empty inner optional means the argument is not there. read_all fills the members by position, so
// their order must match the list there.
struct Readings {
    std::expected<std::string, std::string> required_text;
    std::expected<std::optional<std::string>, std::string> optional_text;
    std::expected<std::optional<double>, std::string> optional_number;
    std::expected<std::optional<std::uint64_t>, std::string> optional_count;
    std::expected<std::optional<float>, std::string> optional_float;
    std::expected<double, std::string> required_number;
    std::expected<std::vector<std::string>, std::string> required_text_list;
    std::expected<std::uint64_t, std::string> required_count;
    std::expected<std::optional<bool>, std::string> optional_flag;
    std::expected<bool, std::string> required_flag;
    std::expected<std::vector<std::uint64_t>, std::string> required_counts;
    std::expected<std::optional<std::vector<std::uint64_t>>, std::string> optional_counts;
    std::expected<std::vector<std::uint8_t>, std::string> required_bytes;

    // Every reading, for the checks that hold for all of them alike.
    template <class F>
    void each(F&& f) const {
        // A member left out here would escape the comparison of renderings and the refusal checks,
        // since both go through this method.
        f(required_text), f(optional_text), f(optional_number), f(optional_count), f(optional_float);
        f(required_number), f(required_text_list), f(required_count), f(optional_flag), f(required_flag);
        f(required_counts), f(optional_counts), f(required_bytes);
    }
};

// A fresh reader per kind: each reading stands on its own.
Readings read_all(ArgReader::Input input, std::string_view key) {
    // `kind` is a pointer to an ArgReader method, called on a temporary reader made for that call
    // alone.
    const auto read = [&](auto kind) { return (ArgReader(command, input).*kind)(key); };
    return {read(&ArgReader::required_text),   read(&ArgReader::optional_text),   read(&ArgReader::optional_number),
            read(&ArgReader::optional_count),  read(&ArgReader::optional_float),  read(&ArgReader::required_number),
            read(&ArgReader::required_text_list), read(&ArgReader::required_count), read(&ArgReader::optional_flag),
            read(&ArgReader::required_flag),   read(&ArgReader::required_counts), read(&ArgReader::optional_counts),
            read(&ArgReader::required_bytes)};
}

// The length prefix keeps texts holding separators distinct: the list of "a" and "b" gives
// [1:a,1:b,] while the single text "a,1:b" gives [5:a,1:b,].
std::string text_of(const std::string& value) { return std::to_string(value.size()) + ":" + value; }
// As a non-template this wins over the arithmetic template below for a bool, which would otherwise
// be taken as a number.
std::string text_of(bool value) { return value ? "true" : "false"; }
template <class T>
    requires std::is_arithmetic_v<T>
std::string text_of(T value) {
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same value, so
    // different finite numbers never render alike, and 0 and -0 differ too. The unary plus
    // promotes a byte to int.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, +value).ptr);
}
template <class T>
std::string text_of(const std::vector<T>& values) {
    std::string out = "[";
    for (const auto& value : values) out += text_of(value) + ",";
    return out + "]";
}
// Has to stay below the vector overload: for an optional list the argument types are all from std,
// so lookup finds only the overloads declared above this point.
template <class T>
std::string text_of(const std::optional<T>& value) {
    return value ? text_of(*value) : "none";
}

template <class T>
std::string rendered(const std::expected<T, std::string>& r) {
    // The two prefixes keep a value from passing for a refusal with the same text.
    return r ? "=" + text_of(*r) : "refused: " + r.error();
}

// One string for all kinds, so that comparing two of them covers the values as well as the wording
// of refusals.
std::string rendered(const Readings& r) {
    std::string out;
    r.each([&](const auto& reading) { out += rendered(reading) + "\n"; });
    return out;
}

// For the empty key the expected start is "invalid args `` for command `cmd`: ".
void check_refusal(const std::string& text, std::string_view key) {
    const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    fuzz::expect(text.starts_with(prefix), "a refusal names its key and command", text);
    fuzz::expect(platform::text::is_valid_utf8(text), "a refusal is UTF-8", text);
}

template <class T>
void check_refusal(const std::expected<T, std::string>& r, std::string_view key) {
    if (!r) check_refusal(r.error(), key);
}

// Checks the kinds against each other rather than against a parser of its own, so all readings in
// `r` must come from the same body and the same `key`.
void check_kinds_agree(const Readings& r, std::string_view key) {
    r.each([&](const auto& reading) { check_refusal(reading, key); });
    // Holds in one direction only: an optional text may read as none where the required one is
    // refused.
    if (r.required_text) {
        fuzz::expect(r.optional_text && *r.optional_text == *r.required_text, "a required text reads as optional too",
                     *r.required_text);
    }
    // Compared as doubles, so counts above 2^53 are rounded first: 9007199254740993 has to match
    // 9007199254740992.
    if (r.optional_count && r.optional_count->has_value()) {
        fuzz::expect(r.optional_number && r.optional_number->has_value() &&
                         **r.optional_number == static_cast<double>(**r.optional_count),
                     "a count reads as the same number");
    }
    // Compares only whether each was refused; the values are compared at the end of this function.
    fuzz::expect(r.optional_number.has_value() == r.optional_float.has_value(), "a float is read where a number is");
    // A required number is the optional one that is there; absent or null, it is refused.
    fuzz::expect(r.required_number.has_value() ==
                     (r.optional_number.has_value() && r.optional_number->has_value()),
                 "a number is required where one is there");
    // The dereference of the optional reading relies on the expectation just above having held.
    if (r.required_number) {
        fuzz::expect(*r.required_number == **r.optional_number, "a required number reads as the optional one");
    }
    if (r.required_text_list) {
        for (const auto& text : *r.required_text_list)
            fuzz::expect(platform::text::is_valid_utf8(text), "a listed text is UTF-8", text);
    }
    // The other required kinds likewise: the optional reading where it is there.
    fuzz::expect(r.required_count.has_value() == (r.optional_count && r.optional_count->has_value()),
                 "a count is required where one is there");
    if (r.required_count) fuzz::expect(*r.required_count == **r.optional_count, "a required count is the optional one");
    fuzz::expect(r.required_flag.has_value() == (r.optional_flag && r.optional_flag->has_value()),
                 "a flag is required where one is there");
    if (r.required_flag) fuzz::expect(*r.required_flag == **r.optional_flag, "a required flag is the optional one");
    // An empty list counts as being there, so it must read as required counts too.
    fuzz::expect(r.required_counts.has_value() == (r.optional_counts && r.optional_counts->has_value()),
                 "counts are required where they are there");
    if (r.required_counts) {
        fuzz::expect(*r.required_counts == **r.optional_counts, "required counts are the optional ones");
    }
    // Bytes are counts of at most 255.
    const bool counts_are_bytes =
        r.required_counts && std::all_of(r.required_counts->begin(), r.required_counts->end(),
                                         [](std::uint64_t c) { return c <= 255; });
    // [0, 255] must read as bytes, while [256] reads as counts only. An empty list satisfies
    // all_of and must read as empty bytes.
    fuzz::expect(r.required_bytes.has_value() == counts_are_bytes, "bytes are read where counts up to 255 are");
    if (r.required_bytes) {
        // The form with both ends compares the lengths as well as the elements.
        fuzz::expect(std::equal(r.required_bytes->begin(), r.required_bytes->end(), r.required_counts->begin(),
                                r.required_counts->end()),
                     "bytes are the counts read");
    }
    if (r.optional_number && r.optional_number->has_value()) {
        const double d = **r.optional_number;
        fuzz::expect(r.optional_float->has_value(), "a number gives a float");
        const float single = **r.optional_float;
        // The cast is confined to this branch because converting a double beyond float's range is
        // undefined behaviour.
        if (std::fabs(d) <= std::numeric_limits<float>::max()) {
            fuzz::expect(single == static_cast<float>(d), "a float is the nearest one");
        } else {
            // Accepts the largest float as well as infinity: 1e39 may give either, and -1e39 the
            // same with a minus sign.
            fuzz::expect(std::fabs(single) >= std::numeric_limits<float>::max() &&
                             std::signbit(single) == std::signbit(d),
                         "a number beyond float saturates with its sign");
        }
    }
}

}  // namespace

// The whole input is one argument body, read under each key in three forms.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // The padded form promises 64 readable bytes after the text, as the channel's message does.
    std::string padded(text);
    // May move the string's storage, so the view of it is taken afterwards, with the original size
    // to leave the padding out.
    padded.append(64, '\0');
    // An exact copy on the heap, so that reading past its end shows.
    const auto exact = std::make_unique<char[]>(size);
    std::copy(text.begin(), text.end(), exact.get());
    for (std::string_view key : keys) {
        // The flags after the text say whether it is a bytes payload and whether the padding is
        // there to read.
        const Readings in_place = read_all({std::string_view(padded.data(), size), false, true}, key);
        const Readings copied = read_all({std::string_view(exact.get(), size), false, false}, key);
        const std::string a = rendered(in_place), b = rendered(copied);
        fuzz::expect(a == b, "padded and copied bodies read alike", a, b);
        // The copied readings need no check of their own, having just rendered the same.
        check_kinds_agree(in_place, key);

        // The same content marked as a bytes payload: even a body that reads well as JSON has to
        // be refused.
        const Readings bytes = read_all({std::string_view(exact.get(), size), true, false}, key);
        bytes.each([&](const auto& reading) {
            // The error is looked at only once the reading is known to hold no value.
            fuzz::expect(!reading && reading.error().ends_with("used a bytes payload"),
                         "a bytes payload refuses every kind", rendered(bytes));
            check_refusal(reading, key);
        });
    }
    return 0;
}
