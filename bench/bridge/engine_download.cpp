// The bridge bench's baseline: a bare WebKitGTK program that lets the engine download one
// file with its own download machinery.
//   engine_download WARM_URL URL FOLDER
// Downloads WARM_URL first (the network process starts and meets the server), then URL
// into FOLDER, and prints one line: the milliseconds of the second download and its bytes.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

struct Run {
    WebKitWebContext* context = nullptr;
    std::string folder;
    const char* timed_url = nullptr;
    std::chrono::steady_clock::time_point start;
    bool timed = false;
    bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const auto* run = static_cast<Run*>(data);
    const std::string path = run->folder + "/" + (run->timed ? "timed-" : "warm-") + suggested;
    webkit_download_set_destination(download, path.c_str());
    return TRUE;
}

void start(Run& run, const char* url);

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    // "finished" follows and ends the loop.
    std::fprintf(stderr, "download failed: %s\n", error->message);
    static_cast<Run*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (run.failed) {
        gtk_main_quit();
        return;
    }
    if (!run.timed) {
        run.timed = true;
        start(run, run.timed_url);
        return;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - run.start;
    std::printf("%.3f %llu\n", elapsed.count(),
                static_cast<unsigned long long>(webkit_download_get_received_data_length(download)));
    gtk_main_quit();
}

void start(Run& run, const char* url) {
    run.start = std::chrono::steady_clock::now();
    WebKitDownload* download = webkit_web_context_download_uri(run.context, url);
    webkit_download_set_allow_overwrite(download, TRUE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &run);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), &run);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), &run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: engine_download WARM_URL URL FOLDER\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    Run run;
    run.folder = argv[3];
    run.timed_url = argv[2];
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", run.folder.c_str(), "base-cache-directory", run.folder.c_str(), nullptr);
    run.context = webkit_web_context_new_with_website_data_manager(manager);
    start(run, argv[1]);
    gtk_main();
    return run.failed ? 1 : 0;
}
