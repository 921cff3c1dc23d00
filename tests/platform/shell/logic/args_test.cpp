/*
 * Checks how ArgReader takes command arguments out of a JSON text and how it words its refusals.
 * Readings are turned into short strings by the rendering helpers, so a table row can hold a
 * value, an absent value or an error text in the same form. Tables then compare those strings for
 * JSON inputs of many kinds, from missing keys to deep nesting and lone surrogates. Most table
 * rows use the key `k` and the command `cmd`, which the shared prefix P spells out.
 */
#include "platform/shell/args.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace {

using platform::shell::ArgReader;

// One reading rendered as text: "=value", "none", or the refusal text.
template <class T>
std::string rendered(const std::expected<T, std::string>& r) {
    // A refusal is returned without the "=" that marks a value, so an error text cannot be
    // mistaken for a string that was read successfully.
    if (!r) {
        return r.error();
    }
    // Separates optional readings from plain ones at compile time. std::string has no has_value(),
    // so a required text goes to the last branch, while an optional goes on to be tested for
    // "none" and then split into text and numbers.
    if constexpr (requires { r->has_value(); }) {
        if (!r->has_value()) {
            return "none";
        }
        if constexpr (std::is_same_v<std::decay_t<decltype(**r)>, std::string>) {
            return "=" + **r;
        } else {
            char buf[64];
            // The shortest form depends on the type that was read, which makes a loss of precision
            // visible. 18446744073709551615 read as a double prints 18446744073709551616, and read
            // as a float prints 1.8446744e+19. The longest output for these types fits the 64
            // characters easily.
            const auto end = std::to_chars(buf, buf + sizeof buf, **r).ptr;  // shortest round trip
            return "=" + std::string(buf, end);
        }
    } else {
        return "=" + *r;
    }
}

// The table rows fill these fields by position, so the order must stay in step with them: two
// texts, then the numbers whose refusals name f64, u64 and f32.
struct Readings {
    std::string required_text, optional_text, optional_number, optional_count, optional_float;
};

Readings read_all(std::string_view json) {
    Readings out;
    // A fresh reader each: every reading stands on its own.
    out.required_text = rendered(ArgReader("cmd", ArgReader::Input{json}).required_text("k"));
    out.optional_text = rendered(ArgReader("cmd", ArgReader::Input{json}).optional_text("k"));
    out.optional_number = rendered(ArgReader("cmd", ArgReader::Input{json}).optional_number("k"));
    out.optional_count = rendered(ArgReader("cmd", ArgReader::Input{json}).optional_count("k"));
    out.optional_float = rendered(ArgReader("cmd", ArgReader::Input{json}).optional_float("k"));
    return out;
}

const std::string P = "invalid args `k` for command `cmd`: ";
// Builds the refusal for a value of the wrong kind. type("null", "a string") gives "invalid args
// `k` for command `cmd`: invalid type: null, expected a string". A number of the right kind but
// out of range is worded "invalid value" instead, so those rows write their text out.
std::string type(const std::string& found, const std::string& wanted) {
    return P + "invalid type: " + found + ", expected " + wanted;
}

// A missing key and null both read as "none" in the optional forms. The required text tells them
// apart: the first is a missing key, the second a value of the wrong type.
TEST(ArgReader, every_kind_against_every_found_kind) {
    const std::string missing = P + "command cmd missing required key k";
    struct Case {
        std::string json;
        Readings want;
    };
    // Whether a number counts as an integer depends on how it is written and on 64 bits.
    // 18446744073709551615 is still a count, but 18446744073709552000 is taken as floating point
    // and refused as one, and so is 1e2 although its value is whole. -3 is an integer, so as a
    // count it is an invalid value, not an invalid type. 1e300 does not fit a float and reads as
    // infinity without a refusal. When a key occurs twice, the last one counts.
    const Case cases[] = {
        {R"({})", {missing, "none", "none", "none", "none"}},
        {R"({"other":1})", {missing, "none", "none", "none", "none"}},
        {R"([1,2])", {missing, "none", "none", "none", "none"}},   // not an object: no members
        {R"("k")", {missing, "none", "none", "none", "none"}},
        {R"({"k":null})", {type("null", "a string"), "none", "none", "none", "none"}},
        {R"({"k":true})",
         {type("boolean `true`", "a string"), type("boolean `true`", "a string"),
          type("boolean `true`", "f64"), type("boolean `true`", "u64"), type("boolean `true`", "f32")}},
        {R"({"k":false})",
         {type("boolean `false`", "a string"), type("boolean `false`", "a string"),
          type("boolean `false`", "f64"), type("boolean `false`", "u64"), type("boolean `false`", "f32")}},
        {R"({"k":5})", {type("integer `5`", "a string"), type("integer `5`", "a string"), "=5", "=5", "=5"}},
        {R"({"k":0})", {type("integer `0`", "a string"), type("integer `0`", "a string"), "=0", "=0", "=0"}},
        {R"({"k":-3})",
         {type("integer `-3`", "a string"), type("integer `-3`", "a string"), "=-3",
          P + "invalid value: integer `-3`, expected u64", "=-3"}},
        {R"({"k":18446744073709551615})",
         {type("integer `18446744073709551615`", "a string"), type("integer `18446744073709551615`", "a string"),
          "=18446744073709551616", "=18446744073709551615", "=1.8446744e+19"}},
        // Beyond 64 bits: read as a floating-point number, as a page's JSON writes 2**64.
        {R"({"k":18446744073709552000})",
         {type("floating point `18446744073709552000.0`", "a string"),
          type("floating point `18446744073709552000.0`", "a string"), "=18446744073709551616",
          type("floating point `18446744073709552000.0`", "u64"), "=1.8446744e+19"}},
        {R"({"k":-9223372036854775809})",
         {type("floating point `-9223372036854776000.0`", "a string"),
          type("floating point `-9223372036854776000.0`", "a string"), "=-9223372036854775808",
          type("floating point `-9223372036854776000.0`", "u64"), "=-9.223372e+18"}},
        {R"({"k":2.5})",
         {type("floating point `2.5`", "a string"), type("floating point `2.5`", "a string"), "=2.5",
          type("floating point `2.5`", "u64"), "=2.5"}},
        {R"({"k":1e2})",
         {type("floating point `100.0`", "a string"), type("floating point `100.0`", "a string"), "=100",
          type("floating point `100.0`", "u64"), "=100"}},
        {R"({"k":1e300})",
         {type("floating point `1" + std::string(300, '0') + ".0`", "a string"),
          type("floating point `1" + std::string(300, '0') + ".0`", "a string"), "=1e+300",
          type("floating point `1" + std::string(300, '0') + ".0`", "u64"), "=inf"}},
        {R"({"k":"hi"})", {"=hi", "=hi", type(R"(string "hi")", "f64"), type(R"(string "hi")", "u64"),
                           type(R"(string "hi")", "f32")}},
        {R"({"k":""})", {"=", "=", type(R"(string "")", "f64"), type(R"(string "")", "u64"),
                         type(R"(string "")", "f32")}},
        {R"({"k":"a\"b\\c\n\u00e9\u200b"})",
         {"=a\"b\\c\né\u200b", "=a\"b\\c\né\u200b", type(R"(string "a\"b\\c\né\u{200b}")", "f64"),
          type(R"(string "a\"b\\c\né\u{200b}")", "u64"), type(R"(string "a\"b\\c\né\u{200b}")", "f32")}},
        {R"({"k":[800]})",
         {type("sequence", "a string"), type("sequence", "a string"), type("sequence", "f64"),
          type("sequence", "u64"), type("sequence", "f32")}},
        {R"({"k":{"a":1}})",
         {type("map", "a string"), type("map", "a string"), type("map", "f64"), type("map", "u64"),
          type("map", "f32")}},
        {R"({"k":1,"k":"last"})", {"=last", "=last", type(R"(string "last")", "f64"),
                                   type(R"(string "last")", "u64"), type(R"(string "last")", "f32")}},
    };
    // Every row is read five ways, and the JSON text is printed with a mismatch so that the
    // failing row can be found in the table.
    for (const auto& c : cases) {
        const Readings got = read_all(c.json);
        EXPECT_EQ(got.required_text, c.want.required_text) << c.json;
        EXPECT_EQ(got.optional_text, c.want.optional_text) << c.json;
        EXPECT_EQ(got.optional_number, c.want.optional_number) << c.json;
        EXPECT_EQ(got.optional_count, c.want.optional_count) << c.json;
        EXPECT_EQ(got.optional_float, c.want.optional_float) << c.json;
    }
}

TEST(ArgReader, a_bytes_payload_refuses_every_kind) {
    const std::string want =
        P + "command cmd expected a value for key k but the IPC call used a bytes payload";
    // The second field marks the input as a bytes payload. The text itself is valid JSON with the
    // key present, which shows that the flag alone causes the refusal. Optional readings refuse as
    // well and do not answer "none".
    const ArgReader::Input bytes{R"({"k":"text"})", true};
    EXPECT_EQ(rendered(ArgReader("cmd", bytes).required_text("k")), want);
    EXPECT_EQ(rendered(ArgReader("cmd", bytes).optional_text("k")), want);
    EXPECT_EQ(rendered(ArgReader("cmd", bytes).optional_number("k")), want);
    EXPECT_EQ(rendered(ArgReader("cmd", bytes).optional_count("k")), want);
    EXPECT_EQ(rendered(ArgReader("cmd", bytes).optional_float("k")), want);
}

TEST(ArgReader, one_reader_serves_several_keys_with_the_command_name_in_each_text) {
    // The keys are read in turn from one reader, with refusals in between. The last reading must
    // still succeed, so a refused key may not spoil the state for those that follow.
    ArgReader r("tts_speak", ArgReader::Input{R"({"text":1,"lang":null,"rate":true,"slot":"x"})"});
    EXPECT_EQ(rendered(r.required_text("text")),
              "invalid args `text` for command `tts_speak`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(rendered(r.optional_text("lang")), "none");
    EXPECT_EQ(rendered(r.optional_float("rate")),
              "invalid args `rate` for command `tts_speak`: invalid type: boolean `true`, expected f32");
    EXPECT_EQ(rendered(r.required_text("slot")), "=x");

    ArgReader w("tavlo_window_ctl", ArgReader::Input{R"({"op":"size","width":[800]})"});
    EXPECT_EQ(rendered(w.required_text("op")), "=size");
    EXPECT_EQ(rendered(w.optional_number("width")),
              "invalid args `width` for command `tavlo_window_ctl`: invalid type: sequence, expected f64");
    EXPECT_EQ(rendered(w.optional_number("height")), "none");
}

TEST(ArgReader, padded_input_is_read_in_place_and_long_strings_arrive_whole) {
    std::string body = R"({"data":")" + std::string(1 << 20, 'A') + R"(","total":3})";
    const std::size_t size = body.size();
    // The size was taken before these zero bytes are added, so the view covers the JSON alone and
    // the padding lies just behind it. Appending can move the buffer, which is why data() is
    // called only afterwards; body must stay alive and unchanged while the reader uses it.
    body.append(64, '\0');
    ArgReader r("tavlo_update_chunk", ArgReader::Input{std::string_view(body.data(), size), false, true});
    const auto data = r.required_text("data");
    ASSERT_TRUE(data.has_value());
    // The value is 1 << 20, or 1048576, characters long and must arrive without being cut. Reading
    // "total" afterwards shows that the reader still finds a member behind the long text.
    EXPECT_EQ(data->size(), std::size_t{1} << 20);
    EXPECT_EQ(rendered(r.optional_count("total")), "=3");
}

// What a page's JSON writer makes of values the reader is strict about: a member that no
// command reads does not hide the others, and a lone surrogate in a text reads as U+FFFD.
TEST(ArgReader, members_it_does_not_read_never_hide_the_ones_it_does) {
    // Builds arrays inside one another: nested(2) is "[[]]". The rows use depths up to 5000 to go
    // far beyond ordinary arguments.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The same idea with objects: 3000 times {"a": around a single 1, closed by as many braces.
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += R"({"a":)";
        return s + "1" + std::string(3000, '}');
    }();
    struct Case {
        std::string json;
        std::string want;
    };
    const Case cases[] = {
        {R"({"k":"ok","deep":)" + nested(5000) + "}", "=ok"},
        {R"({"deep":)" + nested(1023) + R"(,"k":"ok"})", "=ok"},
        {R"({"deep":)" + deep_objects + R"(,"k":"ok"})", "=ok"},
        {R"({"k":"ok","other":"\ud800"})", "=ok"},
        {R"({"k":"a\ud800b"})", "=a\uFFFDb"},
        {R"({"k":"a\udc00b"})", "=a\uFFFDb"},
        {R"({"k":"\ud800\u0041"})", "=\uFFFDA"},
        {R"({"k":"\uD800\uD800\uDBFF\uDFFF"})", "=\uFFFD\uFFFD\U0010FFFF"},
        {R"({"k":"\ud83d\ude00\ud800"})", "=\U0001F600\uFFFD"},
        // An escaped backslash before "ud800" is text, not an escape.
        {R"({"k":"\\ud800","other":"\udfff"})", "=\\ud800"},
        {R"({"k":"x","big":18446744073709552000,"t":"\ud800","deep":)" + nested(2000) + "}", "=x"},
    };
    // Only the first 80 characters are printed on failure, because some inputs run to thousands of
    // brackets.
    for (const auto& c : cases) {
        EXPECT_EQ(rendered(ArgReader("cmd", ArgReader::Input{c.json}).required_text("k")), c.want)
            << c.json.substr(0, 80);
    }
    // In place too, where the reader first parses the page's own block.
    std::string body = R"({"data":"\ud800","deep":)" + nested(4000) + "}";
    const std::size_t size = body.size();
    body.append(64, '\0');
    EXPECT_EQ(rendered(ArgReader("cmd", ArgReader::Input{std::string_view(body.data(), size), false, true})
                           .required_text("data")),
              "=\uFFFD");
}

TEST(ArgReader, text_that_is_not_json_has_no_members) {
    // A text that breaks off is handled like an object without members, so the refusal speaks of
    // the missing key and not of a syntax error.
    EXPECT_EQ(rendered(ArgReader("cmd", ArgReader::Input{"{\"k\":"}).required_text("k")),
              P + "command cmd missing required key k");
    EXPECT_EQ(rendered(ArgReader("cmd", ArgReader::Input{""}).optional_text("k")), "none");
}

std::string rendered_number(const std::expected<double, std::string>& r) {
    // Wrapping the number in an optional sends it through the to_chars branch of rendered(). A
    // bare double would land in the branch that appends text, which does not compile for numbers.
    return r ? rendered(std::expected<std::optional<double>, std::string>(*r)) : r.error();
}

// A list of texts renders as its members joined by "|".
std::string rendered_list(const std::expected<std::vector<std::string>, std::string>& r) {
    if (!r) {
        return r.error();
    }
    std::string out = "=";
    for (const auto& text : *r) {
        // The length test leaves out the separator while only "=" has been written. For
        // ["a","","é"] the text grows from "=a" to "=a|" and then "=a||é", so an empty member in
        // the middle stays visible.
        out += (out.size() > 1 ? "|" : "") + text;
    }
    return out;
}

TEST(ArgReader, required_numbers_and_text_lists) {
    const std::string missing = P + "command cmd missing required key k";
    struct Case {
        std::string json, number, list;
    };
    // For lists two refusals are possible: a value that is no list is told "a sequence", and a bad
    // element is told "a string". In ["a",5,null] the 5 is reported and the null behind it is not.
    // An empty list is a valid reading and renders as "=". Null is refused by both readers, since
    // both are required forms.
    const Case cases[] = {
        {R"({})", missing, missing},
        {R"({"k":null})", type("null", "f64"), type("null", "a sequence")},
        {R"({"k":-2.5})", "=-2.5", type("floating point `-2.5`", "a sequence")},
        {R"({"k":7})", "=7", type("integer `7`", "a sequence")},
        {R"({"k":"a"})", type(R"(string "a")", "f64"), type(R"(string "a")", "a sequence")},
        {R"({"k":[]})", type("sequence", "f64"), "="},
        {R"({"k":["a","","é"]})", type("sequence", "f64"), "=a||é"},
        // The first element of another type is named, with what each element must be.
        {R"({"k":["a",5,null]})", type("sequence", "f64"), type("integer `5`", "a string")},
        {R"({"k":[["a"]]})", type("sequence", "f64"), type("sequence", "a string")},
        {R"({"k":{"0":"a"}})", type("map", "f64"), type("map", "a sequence")},
    };
    for (const auto& c : cases) {
        const ArgReader::Input input{c.json};
        EXPECT_EQ(rendered_number(ArgReader("cmd", input).required_number("k")), c.number) << c.json;
        EXPECT_EQ(rendered_list(ArgReader("cmd", input).required_text_list("k")), c.list) << c.json;
    }
    const ArgReader::Input bytes{R"({"k":[]})", true};
    EXPECT_EQ(rendered_list(ArgReader("cmd", bytes).required_text_list("k")),
              P + "command cmd expected a value for key k but the IPC call used a bytes payload");
}

// The readers of flags, counts and sequences, rendered as text like the others.
std::string listed(const auto& values) {
    // Each value is followed by a comma, the last one too: 0, 1, 255 gives "=[0,1,255,]" and an
    // empty sequence "=[]". std::to_string makes small unsigned values print as numbers and not as
    // characters.
    std::string out = "=[";
    for (const auto v : values) out += std::to_string(v) + ",";
    return out + "]";
}
template <class T>
std::string rendered_numbers(const std::expected<T, std::string>& r) {
    if (!r) return r.error();
    // The same compile-time split as in rendered(): an optional sequence can be "none", while a
    // required one is listed directly.
    if constexpr (requires { r->has_value(); }) {
        return r->has_value() ? listed(**r) : "none";
    } else {
        return listed(*r);
    }
}
// Flags need their own renderer because std::to_chars does not accept bool. An absent flag gives
// "none", which keeps it apart from a flag that was sent as false.
std::string rendered_flag(const std::expected<std::optional<bool>, std::string>& r) {
    if (!r) return r.error();
    return r->has_value() ? (**r ? "=true" : "=false") : "none";
}

// A required reading in the optional form, so one renderer serves both.
template <class T>
std::expected<std::optional<T>, std::string> as_optional(const std::expected<T, std::string>& r) {
    // The error text passes through unchanged and a value is wrapped, so a required reading can
    // show a value or a refusal but not "none".
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(*r);
}

// Filled by position in the table, like Readings. The three sequence fields come last, and
// required_bytes differs from required_counts in its narrower element range.
struct MoreReadings {
    std::string required_count, optional_flag, required_flag, optional_counts, required_counts, required_bytes;
};

MoreReadings read_more(std::string_view json) {
    const ArgReader::Input in{json};
    MoreReadings out;
    // Each field gets its own reader over the same input, so a refusal in one reading cannot
    // influence the next.
    out.required_count = rendered(as_optional(ArgReader("cmd", in).required_count("k")));
    out.optional_flag = rendered_flag(ArgReader("cmd", in).optional_flag("k"));
    out.required_flag = rendered_flag(as_optional(ArgReader("cmd", in).required_flag("k")));
    out.optional_counts = rendered_numbers(ArgReader("cmd", in).optional_counts("k"));
    out.required_counts = rendered_numbers(ArgReader("cmd", in).required_counts("k"));
    out.required_bytes = rendered_numbers(ArgReader("cmd", in).required_bytes("k"));
    return out;
}

TEST(ArgReader, flags_counts_and_sequences_against_what_is_found) {
    const std::string missing = P + "command cmd missing required key k";
    struct Case {
        std::string json;
        MoreReadings want;
    };
    // Counts and bytes part ways in [1,256,"x"]: 256 is a valid u64, so the count readers go on to
    // the string and name that, while the byte reader stops at 256, one above its largest value
    // 255. In [-1] all three refuse the value, each naming its own element type. The optional
    // forms forgive a missing key and null but refuse a wrong kind just as the required ones do.
    const Case cases[] = {
        {R"({})", {missing, "none", missing, "none", missing, missing}},
        {R"({"k":null})",
         {type("null", "u64"), "none", type("null", "a boolean"), "none", type("null", "a sequence"),
          type("null", "a sequence")}},
        {R"({"k":true})",
         {type("boolean `true`", "u64"), "=true", "=true", type("boolean `true`", "a sequence"),
          type("boolean `true`", "a sequence"), type("boolean `true`", "a sequence")}},
        {R"({"k":7})",
         {"=7", type("integer `7`", "a boolean"), type("integer `7`", "a boolean"), type("integer `7`", "a sequence"),
          type("integer `7`", "a sequence"), type("integer `7`", "a sequence")}},
        {R"({"k":-7})",
         {P + "invalid value: integer `-7`, expected u64", type("integer `-7`", "a boolean"),
          type("integer `-7`", "a boolean"), type("integer `-7`", "a sequence"), type("integer `-7`", "a sequence"),
          type("integer `-7`", "a sequence")}},
        {R"({"k":[]})",
         {type("sequence", "u64"), type("sequence", "a boolean"), type("sequence", "a boolean"), "=[]", "=[]",
          "=[]"}},
        {R"({"k":[0,1,255]})",
         {type("sequence", "u64"), type("sequence", "a boolean"), type("sequence", "a boolean"), "=[0,1,255,]",
          "=[0,1,255,]", "=[0,1,255,]"}},
        // The first element that fails is the one named.
        {R"({"k":[1,256,"x"]})",
         {type("sequence", "u64"), type("sequence", "a boolean"), type("sequence", "a boolean"), type("string \"x\"", "u64"),
          type("string \"x\"", "u64"), P + "invalid value: integer `256`, expected u8"}},
        {R"({"k":[-1]})",
         {type("sequence", "u64"), type("sequence", "a boolean"), type("sequence", "a boolean"),
          P + "invalid value: integer `-1`, expected u64", P + "invalid value: integer `-1`, expected u64",
          P + "invalid value: integer `-1`, expected u8"}},
        {R"({"k":[1.5]})",
         {type("sequence", "u64"), type("sequence", "a boolean"), type("sequence", "a boolean"),
          type("floating point `1.5`", "u64"), type("floating point `1.5`", "u64"), type("floating point `1.5`", "u8")}},
        // What a typed array nested in the arguments becomes in JSON: a map.
        {R"({"k":{"0":1}})",
         {type("map", "u64"), type("map", "a boolean"), type("map", "a boolean"), type("map", "a sequence"),
          type("map", "a sequence"), type("map", "a sequence")}},
    };
    for (const auto& c : cases) {
        const MoreReadings got = read_more(c.json);
        EXPECT_EQ(got.required_count, c.want.required_count) << c.json;
        EXPECT_EQ(got.optional_flag, c.want.optional_flag) << c.json;
        EXPECT_EQ(got.required_flag, c.want.required_flag) << c.json;
        EXPECT_EQ(got.optional_counts, c.want.optional_counts) << c.json;
        EXPECT_EQ(got.required_counts, c.want.required_counts) << c.json;
        EXPECT_EQ(got.required_bytes, c.want.required_bytes) << c.json;
    }
}

}  // namespace
