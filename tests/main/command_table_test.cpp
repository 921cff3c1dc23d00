/*
 * Checks the command table with its name lookup, and the typed inputs that decode a call's
 * arguments. The table tests walk the real table: its order, its lookup, and its agreement with
 * the access manifest in both directions. The input tests build a body from JSON or raw bytes,
 * wrap it in an ArgReader and a CallContext for the command name tts_speak, and compare the
 * decoded value or the refusal text. No command is run, so the second member of each context built
 * here is null.
 */
#include "src/main/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/access_manifest.hpp"
#include "platform/shell/acl.hpp"
#include "src/main/command_inputs.hpp"

namespace {

using namespace tavlo::inputs;
using platform::shell::ArgReader;
using platform::shell::Body;

TEST(CommandTable, is_in_lookup_order_and_finds_every_row) {
    const auto table = tavlo::command_table();
    ASSERT_FALSE(table.empty());
    // Starts at 1 so that each row is compared with the one before it. Two rows with the same name
    // fail as well, since a strict order puts neither before the other.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_TRUE(tavlo::command_name_less(table[i - 1].name, table[i].name)) << table[i].name;
    for (const auto& row : table) {
        // Compares addresses, not names: the lookup has to hand back this very row, so
        // command_table() and find_command must work on the same storage.
        EXPECT_EQ(tavlo::find_command(row.name), &row) << row.name;
        // Both bounds are inclusive. A new command whose name is shorter than 8 or longer than 24
        // characters fails here even when its lookup works.
        EXPECT_GE(row.name.size(), 8u);
        EXPECT_LE(row.name.size(), 24u);
        // Together the two checks tie the kind to the pointers: a TaskAnswerOnly row has answer
        // and no run, a row of another kind has run and no answer. A row with both or with neither
        // fails one of them, whatever its kind.
        EXPECT_EQ(row.kind == tavlo::CommandKind::TaskAnswerOnly, row.run == nullptr) << row.name;
        EXPECT_EQ(row.kind == tavlo::CommandKind::TaskAnswerOnly, row.answer != nullptr) << row.name;
    }
    for (const char* name : {"tavlo_gate_open", "tavlo_gate_show", "tavlo_app_ready"})
        EXPECT_NE(tavlo::find_command(name), nullptr) << name;
}

// Granted by the access manifest, but this build has no body for them: their calls pass the
// access check and get the not-found refusal from the shell.
constexpr std::string_view granted_but_unhandled[] = {"feso_devtools", "feso_private_window", "feso_set_options"};

// A command added to the table and not to the manifest (or the other way round) fails here.
TEST(CommandTable, every_row_is_granted_and_every_granted_own_command_has_a_row) {
    const auto manifest = tavlo::config::access_manifest();
    std::set<std::string> in_manifest;
    // Flattens the allow lists of all permissions under the application's own key into one set, so
    // a command named by two permissions counts once.
    for (const auto& [name, permission] : manifest.at(std::string(platform::shell::app_manifest_key)).permissions)
        in_manifest.insert(permission.allow.begin(), permission.allow.end());
    const auto resolved = platform::shell::resolve_allow_list(manifest, tavlo::config::shell_capability());
    ASSERT_TRUE(resolved) << resolved.error();
    std::set<std::string> granted;
    // Keys with the plugin prefix are left out: in_manifest is built from the application's own
    // key alone, so they would make the two sets differ.
    for (const auto& [key, grants] : resolved->allowed)
        if (!key.starts_with(platform::shell::plugin_command_prefix)) granted.insert(key);
    EXPECT_EQ(granted, in_manifest) << "the capability grants exactly the manifest's own commands";

    for (const auto& row : tavlo::command_table())
        EXPECT_TRUE(granted.contains(std::string(row.name))) << row.name << ": a row the manifest does not grant";
    for (const std::string& name : granted) {
        // Comparing two booleans catches both mistakes: a granted name without a row must be on
        // the list, and a name on the list must have no row. Giving feso_devtools a row therefore
        // means taking it off granted_but_unhandled too.
        const bool unhandled = std::ranges::find(granted_but_unhandled, name) != std::end(granted_but_unhandled);
        EXPECT_EQ(tavlo::find_command(name) == nullptr, unhandled)
            << name << (unhandled ? ": on the unhandled list but has a row" : ": granted but has no row");
    }
}

TEST(CommandTable, matches_names_exactly) {
    // Near misses of a real name: other case, a blank on either side, one character short, one too
    // many, a bare prefix. They must give null, not the neighbouring row that a search by order
    // alone would land on.
    for (const char* name : {"TAVLO_GATE_OPEN", "tavlo_gate_open ", " tavlo_gate_open", "tavlo_gate_ope",
                             "tavlo_gate_openx", "tavlo_gate", "", "feso_devtools", "feso_private_window",
                             "feso_set_options", "plugin:window|title"})
        EXPECT_EQ(tavlo::find_command(name), nullptr) << '"' << name << '"';
}

// One argument of each kind, decoded from a call of `tts_speak`.
template <class In>
std::string refusal_or_value(const In& input, const Body& body) {
    ArgReader args("tts_speak", body);
    CallContext context{args, nullptr};
    auto decoded = input.decode(context);
    if (!decoded) return "refused: " + decoded.error();
    const auto& v = *decoded;
    // The branch is picked from the input's value_type. Plain text has to come first, because
    // std::string has no operator! and the next test would not compile for it. Numbers go through
    // std::to_string, so 2.5 is printed as 2.500000.
    if constexpr (std::is_same_v<typename In::value_type, std::string>) return v;
    else if (!v) return "none";
    else if constexpr (std::is_same_v<typename In::value_type, std::optional<std::string>>) return *v;
    else return std::to_string(*v);
}

struct KindCase {
    std::string json;
    // A plain function pointer lets each row pick its input kind although every kind is a type of
    // its own.
    std::string (*decode)(const Body&);
    std::string want;
};

// Each wrapper fixes one input type and its key, which gives the five types one signature. The key
// is also the word quoted in the refusal.
std::string text(const Body& b) { return refusal_or_value(RequiredText{"text"}, b); }
std::string lang(const Body& b) { return refusal_or_value(OptionalText{"lang"}, b); }
std::string width(const Body& b) { return refusal_or_value(OptionalNumber{"width"}, b); }
std::string total(const Body& b) { return refusal_or_value(OptionalCount{"total"}, b); }
std::string rate(const Body& b) { return refusal_or_value(SpeechRate{"rate"}, b); }

TEST(CommandInputs, five_argument_kinds_accept_and_refuse) {
    const std::string pre = "refused: invalid args `";
    // A body that is not an object, such as [1,2], gives the same refusal as a missing key. Null
    // is refused for the required text but gives none for lang, total and rate. Counts are judged
    // by form as well as value: 1e3 is whole but written as a float, so it is refused and echoed
    // as 1000.0. The value 18446744073709551615 is the largest u64 and would lose digits if it
    // passed through a double.
    const KindCase cases[] = {
        {R"({"text":"hello"})", text, "hello"},
        {R"({"text":""})", text, ""},
        {R"({})", text, pre + "text` for command `tts_speak`: command tts_speak missing required key text"},
        {R"([1,2])", text, pre + "text` for command `tts_speak`: command tts_speak missing required key text"},
        {R"({"text":5})", text, pre + "text` for command `tts_speak`: invalid type: integer `5`, expected a string"},
        {R"({"text":null})", text, pre + "text` for command `tts_speak`: invalid type: null, expected a string"},
        {R"({"text":{}})", text, pre + "text` for command `tts_speak`: invalid type: map, expected a string"},
        {R"({"lang":"fa-IR"})", lang, "fa-IR"},
        {R"({"lang":null})", lang, "none"},
        {R"({})", lang, "none"},
        {R"({"lang":false})", lang, pre + "lang` for command `tts_speak`: invalid type: boolean `false`, expected a string"},
        {R"({"width":2.5})", width, "2.500000"},
        {R"({"width":-800})", width, "-800.000000"},
        {R"({"width":[800]})", width, pre + "width` for command `tts_speak`: invalid type: sequence, expected f64"},
        {R"({"width":"5"})", width, pre + "width` for command `tts_speak`: invalid type: string \"5\", expected f64"},
        {R"({"total":18446744073709551615})", total, "18446744073709551615"},
        {R"({"total":0})", total, "0"},
        {R"({"total":null})", total, "none"},
        {R"({"total":-3})", total, pre + "total` for command `tts_speak`: invalid value: integer `-3`, expected u64"},
        {R"({"total":2.5})", total, pre + "total` for command `tts_speak`: invalid type: floating point `2.5`, expected u64"},
        {R"({"total":1e3})", total, pre + "total` for command `tts_speak`: invalid type: floating point `1000.0`, expected u64"},
        {R"({"rate":1.5})", rate, "1.500000"},
        {R"({"rate":2})", rate, "2.000000"},
        {R"({"rate":null})", rate, "none"},
        {R"({"rate":true})", rate, pre + "rate` for command `tts_speak`: invalid type: boolean `true`, expected f32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.decode(Body::from_json(c.json)), c.want);
    }
}

TEST(CommandInputs, a_bytes_payload_is_refused_for_every_argument) {
    const Body bytes = Body::from_bytes("\x01\x02");
    const std::string reason = "expected a value for key ";
    EXPECT_EQ(text(bytes), "refused: invalid args `text` for command `tts_speak`: command tts_speak expected a value "
                           "for key text but the IPC call used a bytes payload");
    // The optional inputs refuse too: a bytes payload is not taken for a missing key, which would
    // give none. Only the shared middle of the text is compared, as the key differs.
    for (auto decode : {lang, width, total, rate}) EXPECT_NE(decode(bytes).find(reason), std::string::npos);
}

// Counts how often it is decoded.
struct Probe {
    // Points at a counter held by the test, so copies of the probe share one count and decode can
    // stay const.
    int* decoded;
    using value_type = int;
    Decoded<int> decode(CallContext&) const { return ++*decoded; }
};

TEST(CommandInputs, decoding_stops_at_the_first_failing_input) {
    struct Case {
        const char* json;
        bool ok;
        int probes;
        const char* failing_key;
    };
    // The inputs are text, probe, rate, probe. A wrong text leaves both probes unrun (0), a wrong
    // rate comes after the first one (1), and success runs both (2). The second row has two wrong
    // arguments and must name text, the earlier one.
    const Case cases[] = {
        {R"({"text":"a","rate":1})", true, 2, ""},
        {R"({"text":1,"rate":true})", false, 0, "`text`"},
        {R"({"text":"a","rate":true})", false, 1, "`rate`"},
        {R"({"rate":true})", false, 0, "`text`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        int probes = 0;
        const Body body = Body::from_json(c.json);
        ArgReader args("tts_speak", body);
        CallContext context{args, nullptr};
        const auto decoded = decode_all(context, RequiredText{"text"}, Probe{&probes}, SpeechRate{"rate"}, Probe{&probes});
        // An ASSERT, because the code below reads either the value or the error according to c.ok.
        ASSERT_EQ(decoded.has_value(), c.ok);
        EXPECT_EQ(probes, c.probes);
        if (c.ok) {
            EXPECT_EQ(std::get<0>(*decoded), "a");
            EXPECT_EQ(std::get<1>(*decoded), 1);
            EXPECT_EQ(std::get<2>(*decoded), 1.0F);
            EXPECT_EQ(std::get<3>(*decoded), 2);
        } else {
            EXPECT_NE(decoded.error().find(c.failing_key), std::string::npos) << decoded.error();
        }
    }
}

}  // namespace
