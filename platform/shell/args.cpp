#include "platform/shell/args.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "platform/text/float_text.hpp"
#include "platform/text/quoted_literal.hpp"
#include "platform/url/percent_encoding.hpp"

namespace platform::shell {

namespace dom = simdjson::dom;
namespace url = platform::url;

static_assert(simdjson::SIMDJSON_PADDING <= 64, "a padded Input promises 64 bytes");

enum class ArgReader::Kind : unsigned char {
    RequiredText, OptionalText, OptionalNumber, OptionalCount, OptionalFloat, RequiredNumber, TextList,
    RequiredCount, OptionalFlag, RequiredFlag, RequiredCounts, OptionalCounts, RequiredBytes,
};

namespace {

// What each argument kind asks for, and whether JSON null counts as not given.
struct KindRule {
    std::string_view wanted;
    bool null_is_none;
    bool required;
};
constexpr std::array<KindRule, 13> kind_rules{{
    {"a string", false, true},    // required text
    {"a string", true, false},    // optional text
    {"f64", true, false},         // optional number
    {"u64", true, false},         // optional count
    {"f32", true, false},         // optional float
    {"f64", false, true},         // required number
    {"a sequence", false, true},  // text list
    {"u64", false, true},         // required count
    {"a boolean", true, false},   // optional flag
    {"a boolean", false, true},   // required flag
    {"a sequence", false, true},  // required counts
    {"a sequence", true, false},  // optional counts
    {"a sequence", false, true},  // required bytes
}};

[[nodiscard]] const KindRule& rule_of(auto kind) { return kind_rules[static_cast<std::size_t>(kind)]; }

// The reading of a required kind, which is never "none" once read.
template <class T>
[[nodiscard]] std::expected<T, std::string> present(std::expected<std::optional<T>, std::string> reading) {
    if (!reading) {
        return std::unexpected(std::move(reading.error()));
    }
    return std::move(**reading);
}

// An integer token that neither 64-bit form holds.
[[nodiscard]] bool integer_out_of_range(std::string_view token) {
    if (token.find_first_of(".eE") != std::string_view::npos) {
        return false;
    }
    const char* end = token.data() + token.size();
    if (token.starts_with('-')) {
        std::int64_t v = 0;
        return std::from_chars(token.data(), end, v).ec == std::errc::result_out_of_range;
    }
    std::uint64_t v = 0;
    return std::from_chars(token.data(), end, v).ec == std::errc::result_out_of_range;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
[[nodiscard]] int escaped_unit(std::string_view json, std::size_t at) {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!url::is_ascii_hex_digit(json[i])) return -1;
        unit = unit * 16 + url::hex_value(json[i]);
    }
    return unit;
}

[[nodiscard]] bool is_high_surrogate(int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
[[nodiscard]] bool is_low_surrogate(int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// A page's JSON text rewritten so that the reader takes it whole, with the nesting depth it needs.
struct Normalised {
    simdjson::padded_string text;
    std::size_t depth = 0;
};

// What the reader refuses in text that a page's JSON writer produces: integers beyond 64
// bits (2**64 is written as 18446744073709552000), read as floating-point numbers by
// appending ".0"; lone surrogate escapes, which become U+FFFD as the engine converts them
// elsewhere; and nesting deeper than the reader's default, which is measured here.
[[nodiscard]] Normalised normalise(std::string_view json) {
    std::string out;
    out.reserve(json.size() + 16);
    std::size_t depth = 0, deepest = 0;
    for (std::size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (c == '"') {
            out += c;
            ++i;
            while (i < json.size() && json[i] != '"') {
                if (json[i] != '\\') {
                    out += json[i++];
                    continue;
                }
                const int unit = escaped_unit(json, i);
                if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(json, i + 6))) {
                    out.append(json.substr(i, 12));
                    i += 12;
                } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                    out += "\\ufffd";
                    i += 6;
                } else {
                    out.append(json.substr(i, 2));
                    i += 2;
                }
            }
            if (i < json.size()) out += json[i++];
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t j = std::min(json.find_first_not_of("-+.eE0123456789", i), json.size());
            const std::string_view token = json.substr(i, j - i);
            out.append(token);
            if (integer_out_of_range(token)) {
                out += ".0";
            }
            i = j;
        } else {
            if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
            if ((c == ']' || c == '}') && depth > 0) --depth;
            out += c;
            ++i;
        }
    }
    // The reader counts a value inside the deepest container as one level more.
    return {simdjson::padded_string(out), deepest + 1};
}

// The reader's failures that normalise() takes away.
[[nodiscard]] bool normalise_helps(simdjson::error_code error) {
    return error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR || error == simdjson::DEPTH_ERROR;
}

// A thread's reader, kept between calls so that a large body's buffers are not fresh pages each
// time. Past these bounds it is dropped instead, so one huge or deep body does not pin its memory.
constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;
thread_local std::unique_ptr<dom::parser> kept_parser;

[[nodiscard]] std::unique_ptr<dom::parser> take_parser() {
    // A reader nested in another on the same thread finds none kept and makes its own.
    return kept_parser ? std::move(kept_parser) : std::make_unique<dom::parser>();
}

void keep_parser(std::unique_ptr<dom::parser> parser) {
    if (parser->capacity() <= kKeptCapacity && parser->max_depth() <= simdjson::DEFAULT_MAX_DEPTH) {
        kept_parser = std::move(parser);
    }
}

}  // namespace

struct ArgReader::Parsed {
    std::unique_ptr<dom::parser> owned = take_parser();
    dom::parser& parser = *owned;
    simdjson::padded_string copy;  // the input when it was not padded, or normalised
    dom::object members;
    bool is_object = false;

    void parse(std::string_view data, bool padded) {
        dom::element root;
        if (!padded) {
            copy = simdjson::padded_string(data);
        }
        auto error = padded ? parser.parse(data.data(), data.size(), false).get(root)
                            : parser.parse(copy).get(root);
        if (normalise_helps(error)) {
            Normalised normalised = normalise(data);
            copy = std::move(normalised.text);
            // The depth is bounded by the text's length, and so is what the reader keeps for it.
            error = normalised.depth > parser.max_depth() ? parser.allocate(copy.size(), normalised.depth)
                                                          : simdjson::SUCCESS;
            if (!error) error = parser.parse(copy).get(root);
        }
        // A body that is not JSON has no members, like any non-object.
        is_object = !error && root.get_object().get(members) == simdjson::SUCCESS;
    }

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() { keep_parser(std::move(owned)); }
};

// The member's value, when given.
struct ArgReader::Found {
    std::optional<dom::element> value;
};

ArgReader::ArgReader(std::string_view command, Input input)
    : command_(command), bytes_(input.bytes), parsed_(std::make_unique<Parsed>()) {
    if (!bytes_) {
        parsed_->parse(input.data, input.padded);
    }
}

ArgReader::~ArgReader() = default;

std::string ArgReader::refusal(std::string_view key, std::string_view reason) const {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command_;
    out += "`: ";
    out += reason;
    return out;
}

namespace {

// What was found, as the refusal names it.
[[nodiscard]] std::string describe(const dom::element& value) {
    switch (value.type()) {
        case dom::element_type::NULL_VALUE:
            return "null";
        case dom::element_type::BOOL:
            return bool(value.get_bool()) ? "boolean `true`" : "boolean `false`";
        case dom::element_type::INT64:
            return "integer `" + std::to_string(std::int64_t(value.get_int64())) + "`";
        case dom::element_type::UINT64:
            return "integer `" + std::to_string(std::uint64_t(value.get_uint64())) + "`";
        case dom::element_type::DOUBLE:
            return "floating point `" + text::float_text(double(value.get_double())) + "`";
        case dom::element_type::STRING:
            return "string " + text::quoted_literal(std::string_view(value.get_string()));
        case dom::element_type::ARRAY:
            return "sequence";
        case dom::element_type::OBJECT:
            return "map";
    }
    return "map";
}

// The nearest float, with overflow to infinity as the hardware rounds it.
[[nodiscard]] float to_float(double d) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::fabs(d) <= largest) {
        return static_cast<float>(d);
    }
    constexpr double halfway_to_overflow = 0x1.ffffffp+127;  // 2^128 - 2^103
    const float magnitude = std::fabs(d) < halfway_to_overflow ? std::numeric_limits<float>::max()
                                                               : std::numeric_limits<float>::infinity();
    return d < 0 ? -magnitude : magnitude;
}

}  // namespace

std::string ArgReader::wrong_type(std::string_view key, const Found& found, Kind kind) const {
    return refusal(key, "invalid type: " + describe(*found.value) + ", expected " +
                            std::string(rule_of(kind).wanted));
}

std::expected<ArgReader::Found, std::string> ArgReader::find(std::string_view key, Kind kind) const {
    if (bytes_) {
        return std::unexpected(refusal(key, "command " + command_ + " expected a value for key " +
                                                std::string(key) + " but the IPC call used a bytes payload"));
    }
    Found found;
    if (parsed_->is_object) {
        // The last member of a name counts, as in a map built from the object.
        for (const auto field : parsed_->members) {
            if (field.key == key) {
                found.value = field.value;
            }
        }
    }
    const KindRule& rule = rule_of(kind);
    if (!found.value) {
        if (rule.required) {
            return std::unexpected(
                refusal(key, "command " + command_ + " missing required key " + std::string(key)));
        }
        return found;
    }
    if (rule.null_is_none && found.value->is_null()) {
        found.value.reset();
    }
    return found;
}

std::expected<std::string, std::string> ArgReader::required_text(std::string_view key) {
    auto found = find(key, Kind::RequiredText);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    std::string_view s;
    if (found->value->get_string().get(s) != simdjson::SUCCESS) {
        return std::unexpected(wrong_type(key, *found, Kind::RequiredText));
    }
    return std::string(s);
}

template <class T, class Read>
std::expected<std::optional<T>, std::string> ArgReader::given(std::string_view key, Kind kind, Read read) const {
    auto found = find(key, kind);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!found->value) {
        return std::nullopt;
    }
    auto value = read(*found);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<T>(std::move(*value));
}

std::expected<std::optional<std::string>, std::string> ArgReader::optional_text(std::string_view key) {
    return given<std::string>(
        key, Kind::OptionalText, [&](const Found& found) -> std::expected<std::string, std::string> {
            std::string_view s;
            if (found.value->get_string().get(s) != simdjson::SUCCESS) {
                return std::unexpected(wrong_type(key, found, Kind::OptionalText));
            }
            return std::string(s);
        });
}

std::expected<std::optional<double>, std::string> ArgReader::number(std::string_view key, Kind kind) const {
    return given<double>(key, kind, [&](const Found& found) -> std::expected<double, std::string> {
        if (!found.value->is_number()) {
            return std::unexpected(wrong_type(key, found, kind));
        }
        // get_double converts integers of either sign as well.
        return double(found.value->get_double());
    });
}

std::expected<std::optional<double>, std::string> ArgReader::optional_number(std::string_view key) {
    return number(key, Kind::OptionalNumber);
}

std::expected<std::uint64_t, std::string> ArgReader::count_of(std::string_view key, const Found& found) const {
    const dom::element& v = *found.value;
    switch (v.type()) {
        case dom::element_type::UINT64:
            return std::uint64_t(v.get_uint64());
        case dom::element_type::INT64: {
            const std::int64_t n = v.get_int64();
            if (n < 0) {
                return std::unexpected(refusal(
                    key, "invalid value: integer `" + std::to_string(n) + "`, expected u64"));
            }
            return static_cast<std::uint64_t>(n);
        }
        default:
            return std::unexpected(refusal(key, "invalid type: " + describe(v) + ", expected u64"));
    }
}

std::expected<std::optional<std::uint64_t>, std::string> ArgReader::optional_count(std::string_view key) {
    return given<std::uint64_t>(key, Kind::OptionalCount, [&](const Found& found) { return count_of(key, found); });
}

std::expected<std::optional<float>, std::string> ArgReader::optional_float(std::string_view key) {
    auto value = number(key, Kind::OptionalFloat);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return value->transform(to_float);
}

std::expected<double, std::string> ArgReader::required_number(std::string_view key) {
    return present(number(key, Kind::RequiredNumber));
}

std::expected<std::uint64_t, std::string> ArgReader::required_count(std::string_view key) {
    auto found = find(key, Kind::RequiredCount);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return count_of(key, *found);
}

std::expected<std::optional<bool>, std::string> ArgReader::flag(std::string_view key, Kind kind) const {
    return given<bool>(key, kind, [&](const Found& found) -> std::expected<bool, std::string> {
        bool b = false;
        if (found.value->get_bool().get(b) != simdjson::SUCCESS) {
            return std::unexpected(wrong_type(key, found, kind));
        }
        return b;
    });
}

std::expected<std::optional<bool>, std::string> ArgReader::optional_flag(std::string_view key) {
    return flag(key, Kind::OptionalFlag);
}

std::expected<bool, std::string> ArgReader::required_flag(std::string_view key) {
    // Present and not null once found: null is refused as a type.
    return present(flag(key, Kind::RequiredFlag));
}

// The elements of a sequence, each read by `read`; the first refused element refuses all.
template <class Element, class Read>
std::expected<std::optional<std::vector<Element>>, std::string> ArgReader::sequence(std::string_view key, Kind kind,
                                                                                    Read read) const {
    using Elements = std::vector<Element>;
    return given<Elements>(key, kind, [&](const Found& found) -> std::expected<Elements, std::string> {
        dom::array items;
        if (found.value->get_array().get(items) != simdjson::SUCCESS) {
            return std::unexpected(wrong_type(key, found, kind));
        }
        Elements out;
        out.reserve(items.size());
        for (const dom::element item : items) {
            auto value = read(Found{item});
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            out.push_back(std::move(*value));
        }
        return out;
    });
}

std::expected<std::optional<std::vector<std::uint64_t>>, std::string> ArgReader::optional_counts(
    std::string_view key) {
    return sequence<std::uint64_t>(key, Kind::OptionalCounts, [&](const Found& item) { return count_of(key, item); });
}

std::expected<std::vector<std::uint64_t>, std::string> ArgReader::required_counts(std::string_view key) {
    return present(
        sequence<std::uint64_t>(key, Kind::RequiredCounts, [&](const Found& item) { return count_of(key, item); }));
}

std::expected<std::vector<std::uint8_t>, std::string> ArgReader::required_bytes(std::string_view key) {
    return present(sequence<std::uint8_t>(
        key, Kind::RequiredBytes, [&](const Found& item) -> std::expected<std::uint8_t, std::string> {
            const dom::element& v = *item.value;
            std::int64_t n = 0;
            if (v.get_int64().get(n) == simdjson::SUCCESS && n >= 0 && n <= 255) {
                return static_cast<std::uint8_t>(n);
            }
            if (v.is_int64() || v.is_uint64()) {
                return std::unexpected(refusal(key, "invalid value: " + describe(v) + ", expected u8"));
            }
            return std::unexpected(refusal(key, "invalid type: " + describe(v) + ", expected u8"));
        }));
}

std::expected<std::vector<std::string>, std::string> ArgReader::required_text_list(std::string_view key) {
    // An element of another type is named with the wanted "a string".
    return present(sequence<std::string>(
        key, Kind::TextList, [&](const Found& item) -> std::expected<std::string, std::string> {
            std::string_view s;
            if (item.value->get_string().get(s) != simdjson::SUCCESS) {
                return std::unexpected(wrong_type(key, item, Kind::RequiredText));
            }
            return std::string(s);
        }));
}

}  // namespace platform::shell
