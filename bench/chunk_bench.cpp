// Decode and append of one download chunk (2 MiB of raw bytes, about 2.8 MiB of Base64 text,
// as the app-store bridge sends it): ours (table-driven decode into one buffer, one write)
// against GLib's g_base64_decode with fwrite, in the same run; prints the median ratio.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "src/downloads/base64_chunk.hpp"
#include "src/downloads/download_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t raw_size = 2U << 20;

struct Chunk {
    std::string text;  // NUL-terminated for GLib
    fs::path file;
};

const Chunk& chunk() {
    static const Chunk c = [] {
        std::string raw(raw_size, '\0');
        std::mt19937 random(11);
        for (char& b : raw) b = static_cast<char>(random());
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
        Chunk made{encoded, fs::temp_directory_path() / ("tavlo-chunk-bench-" + std::to_string(::getpid()))};
        g_free(encoded);
        std::FILE* f = std::fopen(made.file.c_str(), "wb");
        if (f) std::fclose(f);
        return made;
    }();
    return c;
}

// The file is emptied between iterations, outside the measure.
void empty_file(benchmark::State& state, const fs::path& file) {
    state.PauseTiming();
    fs::resize_file(file, 0);
    state.ResumeTiming();
}

void ours(benchmark::State& state) {
    const Chunk& c = chunk();
    for (auto _ : state) {
        auto bytes = tavlo::decode_base64_chunk(c.text);
        if (!bytes || !tavlo::append_to_download(c.file, bytes->bytes())) state.SkipWithError("decode or append failed");
        empty_file(state, c.file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.text.size()));
}

void glib(benchmark::State& state) {
    const Chunk& c = chunk();
    for (auto _ : state) {
        gsize size = 0;
        guchar* bytes = g_base64_decode(c.text.c_str(), &size);
        std::FILE* f = std::fopen(c.file.c_str(), "ab");
        if (!f || std::fwrite(bytes, 1, size, f) != size) state.SkipWithError("append failed");
        if (f) std::fclose(f);
        g_free(bytes);
        empty_file(state, c.file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.text.size()));
}

// The decoders alone, for the share of the append.
void decode_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = tavlo::decode_base64_chunk(chunk().text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk().text.size()));
}
void decode_glib(benchmark::State& state) {
    for (auto _ : state) {
        gsize size = 0;
        guchar* bytes = g_base64_decode(chunk().text.c_str(), &size);
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk().text.size()));
}

// Keeps the median real time of each benchmark.
class Medians : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.aggregate_name == "median") real_time[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real_time;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("chunk/ours", ours)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
    benchmark::RegisterBenchmark("chunk/glib", glib)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
    benchmark::RegisterBenchmark("decode/ours", decode_ours)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
    benchmark::RegisterBenchmark("decode/glib", decode_glib)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    Medians medians;
    benchmark::RunSpecifiedBenchmarks(&medians);
    for (const char* what : {"chunk", "decode"}) {
        const double a = medians.real_time[std::string(what) + "/ours"];
        const double b = medians.real_time[std::string(what) + "/glib"];
        if (a <= 0 || b <= 0) continue;
        const double mib = static_cast<double>(chunk().text.size()) / 1048576.0;
        std::printf("%-6s of %zu Base64 bytes: ratio ours/glib (median real time): %.3f  (%.0f vs %.0f MiB/s)\n", what,
                    chunk().text.size(), a / b, mib / (a * 1e-9), mib / (b * 1e-9));
    }
    std::error_code ec;
    fs::remove(chunk().file, ec);
    benchmark::Shutdown();
    return 0;
}
