// The command argument reader on any body, for every argument kind: read in place (padded),
// from a copy (unpadded) and as a bytes payload. The two JSON readings agree, every refusal
// names its key and command and is UTF-8, and the kinds agree with each other on one value.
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
constexpr std::string_view keys[] = {"k", ""};

struct Readings {
    std::expected<std::string, std::string> required_text;
    std::expected<std::optional<std::string>, std::string> optional_text;
    std::expected<std::optional<double>, std::string> optional_number;
    std::expected<std::optional<std::uint64_t>, std::string> optional_count;
    std::expected<std::optional<float>, std::string> optional_float;
    std::expected<double, std::string> required_number;
    std::expected<std::vector<std::string>, std::string> required_text_list;
};

// A fresh reader per kind: each reading stands on its own.
Readings read_all(ArgReader::Input input, std::string_view key) {
    return {ArgReader(command, input).required_text(key), ArgReader(command, input).optional_text(key),
            ArgReader(command, input).optional_number(key), ArgReader(command, input).optional_count(key),
            ArgReader(command, input).optional_float(key), ArgReader(command, input).required_number(key),
            ArgReader(command, input).required_text_list(key)};
}

template <class T>
std::string rendered(const std::expected<T, std::string>& r) {
    if (!r) return "refused: " + r.error();
    if constexpr (std::is_same_v<T, std::string>) {
        return "=" + *r;
    } else if constexpr (std::is_same_v<T, double>) {
        char buf[64];
        return "=" + std::string(buf, std::to_chars(buf, buf + sizeof buf, *r).ptr);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        std::string out = "=[";
        for (const auto& text : *r) out += std::to_string(text.size()) + ":" + text + ",";
        return out + "]";
    } else {
        if (!r->has_value()) return "none";
        if constexpr (std::is_same_v<typename T::value_type, std::string>) {
            return "=" + **r;
        } else {
            char buf[64];
            return "=" + std::string(buf, std::to_chars(buf, buf + sizeof buf, **r).ptr);
        }
    }
}

std::string rendered(const Readings& r) {
    return rendered(r.required_text) + "\n" + rendered(r.optional_text) + "\n" + rendered(r.optional_number) + "\n" +
           rendered(r.optional_count) + "\n" + rendered(r.optional_float) + "\n" + rendered(r.required_number) + "\n" +
           rendered(r.required_text_list);
}

void check_refusal(const std::string& text, std::string_view key) {
    const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    fuzz::expect(text.starts_with(prefix), "a refusal names its key and command", text);
    fuzz::expect(platform::text::is_valid_utf8(text), "a refusal is UTF-8", text);
}

template <class T>
void check_refusal(const std::expected<T, std::string>& r, std::string_view key) {
    if (!r) check_refusal(r.error(), key);
}

void check_kinds_agree(const Readings& r, std::string_view key) {
    check_refusal(r.required_text, key);
    check_refusal(r.optional_text, key);
    check_refusal(r.optional_number, key);
    check_refusal(r.optional_count, key);
    check_refusal(r.optional_float, key);
    check_refusal(r.required_number, key);
    check_refusal(r.required_text_list, key);
    if (r.required_text) {
        fuzz::expect(r.optional_text && *r.optional_text == *r.required_text, "a required text reads as optional too",
                     *r.required_text);
    }
    if (r.optional_count && r.optional_count->has_value()) {
        fuzz::expect(r.optional_number && r.optional_number->has_value() &&
                         **r.optional_number == static_cast<double>(**r.optional_count),
                     "a count reads as the same number");
    }
    fuzz::expect(r.optional_number.has_value() == r.optional_float.has_value(), "a float is read where a number is");
    // A required number is the optional one that is there; absent or null, it is refused.
    fuzz::expect(r.required_number.has_value() ==
                     (r.optional_number.has_value() && r.optional_number->has_value()),
                 "a number is required where one is there");
    if (r.required_number) {
        fuzz::expect(*r.required_number == **r.optional_number, "a required number reads as the optional one");
    }
    if (r.required_text_list) {
        for (const auto& text : *r.required_text_list)
            fuzz::expect(platform::text::is_valid_utf8(text), "a listed text is UTF-8", text);
    }
    if (r.optional_number && r.optional_number->has_value()) {
        const double d = **r.optional_number;
        fuzz::expect(r.optional_float->has_value(), "a number gives a float");
        const float single = **r.optional_float;
        if (std::fabs(d) <= std::numeric_limits<float>::max()) {
            fuzz::expect(single == static_cast<float>(d), "a float is the nearest one");
        } else {
            fuzz::expect(std::fabs(single) >= std::numeric_limits<float>::max() && std::signbit(single) == std::signbit(d),
                         "a number beyond float saturates with its sign");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // The padded form promises 64 readable bytes after the text, as the channel's message does.
    std::string padded(text);
    padded.append(64, '\0');
    // An exact copy on the heap, so that reading past its end shows.
    const auto exact = std::make_unique<char[]>(size);
    std::copy(text.begin(), text.end(), exact.get());
    for (std::string_view key : keys) {
        const Readings in_place = read_all({std::string_view(padded.data(), size), false, true}, key);
        const Readings copied = read_all({std::string_view(exact.get(), size), false, false}, key);
        const std::string a = rendered(in_place), b = rendered(copied);
        fuzz::expect(a == b, "padded and copied bodies read alike", a, b);
        check_kinds_agree(in_place, key);

        const Readings bytes = read_all({std::string_view(exact.get(), size), true, false}, key);
        check_refusal(bytes.required_text, key);
        fuzz::expect(!bytes.required_text && !bytes.optional_text && !bytes.optional_number && !bytes.optional_count &&
                         !bytes.optional_float && !bytes.required_number && !bytes.required_text_list &&
                         bytes.optional_count.error().ends_with("used a bytes payload"),
                     "a bytes payload refuses every kind", rendered(bytes));
    }
    return 0;
}
