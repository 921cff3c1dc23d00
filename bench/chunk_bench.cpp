// Decode and append of one download chunk (2 MiB of raw bytes, about 2.8 MiB of Base64 text,
// as the app-store bridge sends it): ours (decode into one buffer, one write) against the
// floor of the same append with the decode replaced by a memcpy, and against GLib's
// g_base64_decode with fwrite, interleaved in the same run; prints the median ratios.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/downloads/base64_chunk.hpp"
#include "src/downloads/download_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t raw_size = 2U << 20;

struct Chunk {
    std::string raw;
    std::string text;  // NUL-terminated for GLib
    fs::path file;
};

const Chunk& chunk() {
    static const Chunk c = [] {
        std::string raw(raw_size, '\0');
        std::mt19937 random(11);
        for (char& b : raw) b = static_cast<char>(random());
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
        Chunk made{raw, encoded, fs::temp_directory_path() / ("tavlo-chunk-bench-" + std::to_string(::getpid()))};
        g_free(encoded);
        std::FILE* f = std::fopen(made.file.c_str(), "wb");
        if (f) std::fclose(f);
        return made;
    }();
    return c;
}

// Each iteration appends to a new empty file, made outside the measure as a begin makes it:
// emptying the old one instead would have the file system flush it on every close.
void new_file(benchmark::State& state, const fs::path& file) {
    state.PauseTiming();
    fs::remove(file);
    if (std::FILE* f = std::fopen(file.c_str(), "wbx")) std::fclose(f);
    state.ResumeTiming();
}

void ours(benchmark::State& state) {
    const Chunk& c = chunk();
    for (auto _ : state) {
        auto bytes = tavlo::decode_base64_chunk(c.text);
        if (!bytes || !tavlo::append_to_download(c.file, bytes->bytes())) state.SkipWithError("decode or append failed");
        new_file(state, c.file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.text.size()));
}

// What an append costs at least: the decoded bytes copied into a fresh buffer, then the same
// append.
void memcpy_write(benchmark::State& state) {
    const Chunk& c = chunk();
    for (auto _ : state) {
        auto bytes = std::make_unique_for_overwrite<unsigned char[]>(c.raw.size());
        std::memcpy(bytes.get(), c.raw.data(), c.raw.size());
        if (!tavlo::append_to_download(c.file, {bytes.get(), c.raw.size()})) state.SkipWithError("append failed");
        new_file(state, c.file);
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
        new_file(state, c.file);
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
    struct Entry {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Entry entries[] = {
        {"chunk/ours", ours},         {"chunk/memcpy_write", memcpy_write}, {"chunk/glib", glib},
        {"decode/ours", decode_ours}, {"decode/glib", decode_glib},
    };
    for (const auto& [name, run] : entries)
        benchmark::RegisterBenchmark(name, run)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
    // Interleaved by default, so that load changes on a shared machine spread over all.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Medians medians;
    benchmark::RunSpecifiedBenchmarks(&medians);
    // Bytes per nanosecond are GB/s.
    const auto rate = [&](const std::string& name) {
        const double t = medians.real_time[name];
        return t > 0 ? static_cast<double>(chunk().text.size()) / t : 0.0;
    };
    std::printf("Base64 text of %zu bytes, GB/s (10^9 bytes of text per second, median real time):\n",
                chunk().text.size());
    const double ours_rate = rate("chunk/ours"), floor_rate = rate("chunk/memcpy_write");
    const double glib_rate = rate("chunk/glib");
    if (ours_rate > 0 && floor_rate > 0 && glib_rate > 0)
        std::printf("chunk  ours %.2f  memcpy+write %.2f  GLib+fwrite %.2f  "
                    "throughput ratio ours/memcpy+write %.3f  ours/GLib %.3f\n",
                    ours_rate, floor_rate, glib_rate, ours_rate / floor_rate, ours_rate / glib_rate);
    const double decode_rate = rate("decode/ours"), glib_decode_rate = rate("decode/glib");
    if (decode_rate > 0 && glib_decode_rate > 0)
        std::printf("decode ours %.2f  GLib %.2f  throughput ratio ours/GLib %.3f\n", decode_rate, glib_decode_rate,
                    decode_rate / glib_decode_rate);
    std::error_code ec;
    fs::remove(chunk().file, ec);
    benchmark::Shutdown();
    return 0;
}
