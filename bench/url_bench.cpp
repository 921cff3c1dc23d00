// Parses lists of page addresses with our URL parser and with GLib's GUri, interleaved in the
// same run, and prints the time per address of each and the ratio ours / GLib. "plain" are
// the everyday https addresses (lower-case ASCII host, nothing to encode or resolve); "mixed"
// adds credentials, IP addresses, international names and dot segments. A 1 MB host of
// international labels is timed against the same host in ASCII.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build_settings.hpp"
#include "platform/url/url.hpp"

namespace {

using List = std::vector<std::string>;

const List plain = {
    build_settings::panel_address,
    "https://app.tavlo.ir/auth/handoff?ticket=7f3c9a1e5b2d4c8f9e0a1b2c3d4e5f60&next=%2Fapp%2Ftimezone",
    "https://app.tavlo.ir/app/timezone?standalone=1&sv=1.0.0.13#settings",
    "https://www.tavlo.ir/",
    "https://cdn.tavlo.ir/assets/js/main.4f1c2a.js",
    "https://app.tavlo.ir:8443/app/timezone/world-clock?city=Tehran&tz=Asia%2FTehran",
    "https://games.tavlo.ir/battle/room/42?player=7&mode=ranked",
    "https://accounts.tavlo.ir/signin?redirect=https%3A%2F%2Fapp.tavlo.ir%2Fapp%2Ftimezone",
    "https://static.tavlo.ir/img/icons/flag-ir.svg?v=3",
};

const List mixed = [] {
    List list = plain;
    list.insert(list.end(), {
                                "https://user:secret@app.tavlo.ir/app/account",
                                "http://127.0.0.1:8080/callback?code=abc123&state=xyz",
                                "http://[::1]:3000/dev/index.html",
                                "https://[2001:db8::8a2e:370:7334]/status",
                                "https://\xD8\xAA\xD8\xB3\xD8\xAA.example/",
                                "https://b\xC3\xBC" "cher.de/",
                                "https://app.tavlo.ir/app/timezone/../index.html",
                            });
    return list;
}();

void ours(benchmark::State& state, const List* list) {
    for (auto _ : state) {
        for (const auto& address : *list) {
            auto url = platform::url::parse(address);
            if (!url) state.SkipWithError("our parser refused an address");
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list->size()));
}

void glib(benchmark::State& state, const List* list) {
    for (auto _ : state) {
        for (const auto& address : *list) {
            GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
            if (uri == nullptr) state.SkipWithError("GLib refused an address");
            benchmark::DoNotOptimize(uri);
            if (uri != nullptr) g_uri_unref(uri);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list->size()));
}

// A 1 MB host of 333,334 labels, as a page may hand to the window commands: international
// ("\u00e9." each) against all-ASCII ("e." each, lower-cased only) as the baseline.
std::string long_host_address(std::string_view label) {
    std::string address = "http://";
    for (int i = 0; i < 333'334; ++i) address.append(label).push_back('.');
    return address + "com/";
}

void long_host(benchmark::State& state, std::string_view label) {
    const std::string address = long_host_address(label);
    for (auto _ : state) {
        auto url = platform::url::parse(address);
        if (!url) state.SkipWithError("our parser refused the long host");
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(address.size()));
}

// Prints the usual table and keeps each benchmark's median CPU time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] double median(const std::string& name) const {
        const auto it = medians_.find(name);
        return it == medians_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, const List*> lists[] = {{"plain", &plain}, {"mixed", &mixed}};
    for (const auto& [name, list] : lists) {
        // Repeated so that the ratio compares medians.
        benchmark::RegisterBenchmark((std::string("url_parse/ours/") + name).c_str(), ours, list)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("url_parse/glib/") + name).c_str(), glib, list)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true);
    }
    for (const auto& [name, label] : {std::pair{"international", "\xC3\xA9"}, std::pair{"ascii", "e"}}) {
        benchmark::RegisterBenchmark((std::string("url_parse/long_host_") + name).c_str(), long_host,
                                     std::string_view(label))
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    // Interleaved by default, so that load changes on a shared machine spread over both.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, list] : lists) {
        const auto per_address = [&](const char* parser) {
            return reporter.median(std::string("url_parse/") + parser + "/" + name) / static_cast<double>(list->size());
        };
        const double a = per_address("ours"), b = per_address("glib");
        if (a > 0 && b > 0)
            std::printf("%-5s (%zu addresses): ours %.1f ns, GLib %.1f ns per address (median CPU time); ratio %.3f\n",
                        name, list->size(), a, b, a / b);
    }
    const double international = reporter.median("url_parse/long_host_international");
    const double ascii = reporter.median("url_parse/long_host_ascii");
    if (international > 0 && ascii > 0)
        std::printf("1 MB host: international / ASCII %.1f (median CPU time)\n", international / ascii);
    benchmark::Shutdown();
    return 0;
}
