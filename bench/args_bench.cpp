// Decodes command arguments with the dispatcher's ArgReader and, in the same run, with
// nlohmann::json (parse, lookup, type checks), over three call bodies; prints the time ratio
// ours / nlohmann per body and the throughput of the large one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/shell/args.hpp"

namespace {

using platform::shell::ArgReader;

// Readable bytes after the text, as a page call's body has them, so ArgReader parses in place.
constexpr std::size_t kPadding = 64;

enum class Read : unsigned char { RequiredText, OptionalText, Number, Rate };
struct Arg {
    std::string_view key;
    Read read;
};

struct Case {
    const char* name;
    std::string_view command;
    std::string text;          // JSON text followed by kPadding zero bytes
    std::size_t size;          // length of the JSON text
    std::array<Arg, 3> args;   // what the command's handler reads
};

Case make_case(const char* name, std::string_view command, std::string json, std::array<Arg, 3> args) {
    const std::size_t size = json.size();
    json.append(kPadding, '\0');
    return Case{name, command, std::move(json), size, args};
}

// 2.8 MiB of Base64 text, the size of one download chunk call.
std::string base64_text() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(2936012, 'A');
    std::uint32_t x = 2463534242U;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = alphabet[x & 63U];
    }
    return out;
}

const std::array<Case, 3>& cases() {
    static const std::array<Case, 3> list{
        make_case("speech", "tts_speak",
                  R"({"text":"Tehran 14:05, Berlin 11:35, New York 05:35","lang":"fa","rate":1.25})",
                  {{{"text", Read::RequiredText}, {"lang", Read::OptionalText}, {"rate", Read::Rate}}}),
        make_case("window", "tavlo_window_ctl", R"({"op":"size","width":1280,"height":800})",
                  {{{"op", Read::RequiredText}, {"width", Read::Number}, {"height", Read::Number}}}),
        make_case("chunk_2_8MiB", "tavlo_update_chunk", R"({"data":")" + base64_text() + R"("})",
                  {{{"data", Read::RequiredText}, {}, {}}}),
    };
    return list;
}

// One read per argument kind, in Read's order; each returns false when the argument is refused.
template <auto member>
bool our_read(ArgReader& reader, std::string_view key) {
    auto value = (reader.*member)(key);
    benchmark::DoNotOptimize(value);
    return value.has_value();
}
using OurRead = bool (*)(ArgReader&, std::string_view);
constexpr std::array<OurRead, 4> our_reads{
    our_read<&ArgReader::required_text>, our_read<&ArgReader::optional_text>,
    our_read<&ArgReader::optional_number>, our_read<&ArgReader::optional_float>};

// The same rules over nlohmann: absent or null is "not given" except for required text;
// strings are copied out, as ArgReader's are.
using json = nlohmann::json;
template <typename T, bool required>
bool baseline_read(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || (!required && it->is_null())) return !required;
    if (!(std::is_same_v<T, std::string> ? it->is_string() : it->is_number())) return false;
    T value = it->get<T>();
    benchmark::DoNotOptimize(value);
    return true;
}
using BaseRead = bool (*)(const json&, std::string_view);
constexpr std::array<BaseRead, 4> baseline_reads{
    baseline_read<std::string, true>, baseline_read<std::string, false>,
    baseline_read<double, false>, baseline_read<float, false>};

std::size_t index_of(Read read) { return static_cast<std::size_t>(read); }

void ours(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        ArgReader reader(c.command, ArgReader::Input{std::string_view(c.text.data(), c.size), false, true});
        for (const Arg& arg : c.args)
            if (!arg.key.empty() && !our_reads[index_of(arg.read)](reader, arg.key))
                state.SkipWithError("ArgReader refused an argument");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.size));
}

void baseline(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        const json parsed = json::parse(std::string_view(c.text.data(), c.size), nullptr, false);
        if (!parsed.is_object()) state.SkipWithError("nlohmann refused the body");
        for (const Arg& arg : c.args)
            if (!arg.key.empty() && !baseline_reads[index_of(arg.read)](parsed, arg.key))
                state.SkipWithError("nlohmann read refused an argument");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.size));
}

// Keeps each benchmark's median CPU time and throughput, for the summary after the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Median {
        double cpu_time = 0;
        double bytes_per_second = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.aggregate_name != "median") continue;
            const auto rate = run.counters.find("bytes_per_second");
            medians[run.run_name.function_name] =
                Median{run.GetAdjustedCPUTime(), rate == run.counters.end() ? 0 : rate->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Median> medians;
};

}  // namespace

int main(int argc, char** argv) {
    // Repeated so that the ratio compares medians; on a busy machine add
    // --benchmark_enable_random_interleaving=true to spread load changes over both.
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark((std::string("args/") + c.name + "/ours").c_str(), ours, std::cref(c))
            ->Repetitions(10)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("args/") + c.name + "/nlohmann").c_str(), baseline, std::cref(c))
            ->Repetitions(10)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases()) {
        const auto a = reporter.medians.find(std::string("args/") + c.name + "/ours");
        const auto b = reporter.medians.find(std::string("args/") + c.name + "/nlohmann");
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second.cpu_time <= 0) continue;
        std::printf("%-13s ratio ours/nlohmann (median CPU time per call): %.3f", c.name,
                    a->second.cpu_time / b->second.cpu_time);
        if (c.size > (1U << 20))
            std::printf("   throughput ours %.0f MiB/s, nlohmann %.0f MiB/s", a->second.bytes_per_second / 1048576,
                        b->second.bytes_per_second / 1048576);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
