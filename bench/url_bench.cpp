// Parses a list of realistic page addresses with our URL parser and with GLib's GUri in
// the same run, and prints the time ratio ours / GLib.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "platform/url/url.hpp"

namespace {

const std::vector<std::string>& addresses() {
    static const std::vector<std::string> list = {
        build_settings::panel_address,
        "https://app.tavlo.ir/auth/handoff?ticket=7f3c9a1e5b2d4c8f9e0a1b2c3d4e5f60&next=%2Fapp%2Ftimezone",
        "https://app.tavlo.ir/app/timezone?standalone=1&sv=1.0.0.13#settings",
        "https://www.tavlo.ir/",
        "https://cdn.tavlo.ir/assets/js/main.4f1c2a.js",
        "https://app.tavlo.ir:8443/app/timezone/world-clock?city=Tehran&tz=Asia%2FTehran",
        "https://user:secret@app.tavlo.ir/app/account",
        "http://127.0.0.1:8080/callback?code=abc123&state=xyz",
        "http://[::1]:3000/dev/index.html",
        "https://[2001:db8::8a2e:370:7334]/status",
        "https://\xD8\xAA\xD8\xB3\xD8\xAA.example/",
        "https://b\xC3\xBC" "cher.de/",
        "https://games.tavlo.ir/battle/room/42?player=7&mode=ranked",
        "https://accounts.tavlo.ir/signin?redirect=https%3A%2F%2Fapp.tavlo.ir%2Fapp%2Ftimezone",
        "https://app.tavlo.ir/app/timezone/../index.html",
        "https://static.tavlo.ir/img/icons/flag-ir.svg?v=3",
    };
    return list;
}

void ours(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& address : addresses()) {
            auto url = platform::url::parse(address);
            if (!url) state.SkipWithError("our parser refused an address");
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(addresses().size()));
}

void glib(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& address : addresses()) {
            GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
            if (uri == nullptr) state.SkipWithError("GLib refused an address");
            benchmark::DoNotOptimize(uri);
            if (uri != nullptr) g_uri_unref(uri);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(addresses().size()));
}

// Repeated so that the ratio compares medians; on a busy machine add
// --benchmark_enable_random_interleaving=true to spread load changes over both.
BENCHMARK(ours)->Name("url_parse/ours")->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(glib)->Name("url_parse/glib_g_uri_parse")->Repetitions(10)->ReportAggregatesOnly(true);

// Prints the usual table and keeps each benchmark's median CPU time for the ratio.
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.median("url_parse/ours");
    const double b = reporter.median("url_parse/glib_g_uri_parse");
    if (a > 0 && b > 0) std::printf("ratio ours/GLib (median CPU time per list): %.3f\n", a / b);
    benchmark::Shutdown();
    return 0;
}
