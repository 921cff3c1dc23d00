/*
 * Builds a private world for each end-to-end test and runs the real program in it. SetUp creates a
 * directory tree, fills env, and starts the fake platform and then the keyring session, whose bus
 * address completes env. Programs started afterwards get a copy of env plus the display's name, so
 * changes to env must come before the start. The remaining helpers look at what the program left
 * behind: page results, stub calls, the shared record and the sign-in files. TearDown stops the
 * programs, checks them for sanitizer reports, prints a report if the test failed, and then takes
 * the world down.
 */
#include "tests/e2e/harness/e2e_test.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string stub_status_variable(std::string_view tool) {
    // A tool called "some-tool" gives TAVLO_E2E_STUB_STATUS_SOME_TOOL. The cast to unsigned char
    // matters because toupper is undefined for negative values.
    std::string name = "TAVLO_E2E_STUB_STATUS_";
    for (const char c : tool) name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string make_dir(const std::string& path, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(path);
    // Set explicitly because the umask shapes what create_directories makes. The mode goes to the
    // last directory of the path; parents created on the way keep their defaults.
    fs::permissions(path, mode);
    return path;
}

// Short: the session bus's socket lives below it, and socket paths are limited to 107 bytes.
std::string test_directory_name() {
    static int tests = 0;
    return "t" + std::to_string(++tests);
}

std::string tail(const std::string& text, std::size_t size = 6000) {
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

}  // namespace

// The closing newline makes a search match up to the line's end, so "mint: no-vault" does not
// match a longer message that begins the same way.
std::string signin_line(std::string_view message) { return "[tavlo-signin] " + std::string(message) + "\n"; }

const SecretAttributes& shared_record_attributes() {
    static const SecretAttributes attributes{
        {"service", "ir.tavlo.desktop.signin"}, {"username", "shared"}, {"target", "default"}};
    return attributes;
}

std::string record_json(std::string_view user_id, std::string_view refresh_token, long long updated_at) {
    // ordered_json keeps the order of insertion, where plain json would sort the keys. Tests
    // compare the record as text, so the order counts: user "u", token "r" and time 5 give
    // {"v":1,"user_id":"u","refresh_token":"r","updated_at":5}.
    nlohmann::ordered_json record;
    record["v"] = 1;
    record["user_id"] = user_id;
    record["refresh_token"] = refresh_token;
    record["updated_at"] = updated_at;
    return record.dump();
}

void E2eTest::SetUp() {
    const SandboxPaths* paths = sandbox_paths();
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with
    // members that were not set yet.
    ASSERT_NE(paths, nullptr) << "run end-to-end tests through sandbox.sh (ctest does)";

    root = make_dir(paths->work + "/" + test_directory_name());
    home = make_dir(root + "/home");
    runtime_dir = make_dir(root + "/run");
    data_home = make_dir(home + "/.local/share");
    make_dir(home + "/.config");
    make_dir(home + "/.cache");
    tmp_dir = make_dir(root + "/tmp");
    stub_dir = make_dir(root + "/stubs");
    stub_log = root + "/stub-calls.jsonl";
    // Every tool name links to the same stub program, and stub_dir stands first in PATH, so these
    // names are found here before the system's own tools.
    for (const auto tool : stub_tools) fs::create_symlink(TAVLO_E2E_STUB, stub_dir + "/" + std::string(tool));

    const char* path = std::getenv("PATH");
    env = {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", runtime_dir},
        {"XDG_DATA_HOME", data_home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"TMPDIR", tmp_dir},
        {"PATH", stub_dir + ":" + (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin")},
        // Names of the platform resolve to the fake server; the engine's helper processes
        // inherit the wrapper (and the warm-up that keeps its cache from being freed twice).
        {"LD_PRELOAD", std::string("libnss_wrapper.so:") + TAVLO_E2E_RESOLVER_WARMUP},
        {"NSS_WRAPPER_HOSTS", paths->nss_hosts},
        {"NSS_WRAPPER_PASSWD", "/etc/passwd"},
        {"NSS_WRAPPER_GROUP", "/etc/group"},
        // The wrapper's deep binding of libc is refused by the sanitizer runtime.
        {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"},
        // The sanitizer runtime must accept the preloaded wrapper before it.
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        {"UBSAN_OPTIONS", "print_stacktrace=1"},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        {"TAVLO_E2E_STUB_LOG", stub_log},
    };

    auto platform = FakePlatform::start(paths->leaf_cert, paths->leaf_key);
    ASSERT_TRUE(platform) << "fake platform: " << platform.error();
    platform_ = std::move(*platform);

    std::vector<std::string> tool_env;
    // The keyring's tools get the PATH from outside, without stub_dir, so they do not run the
    // stubs.
    if (path != nullptr) tool_env.push_back(std::string("PATH=") + path);
    auto keyring = KeyringSession::start({home, runtime_dir, data_home}, std::move(tool_env));
    ASSERT_TRUE(keyring) << "keyring: " << keyring.error();
    keyring_.emplace(std::move(*keyring));
    env["DBUS_SESSION_BUS_ADDRESS"] = keyring_->bus_address();
}

void E2eTest::TearDown() {
    for (auto& program : programs_) {
        // Stopped before its output is read, so that a report written on the way out is looked at
        // too.
        program->stop();
        // A sanitizer's report is a fault of the program, whatever the test looked at.
        const std::string err = program->err();
        // This check comes before HasFailure below, so a sanitizer report alone is enough to get
        // the full report printed.
        for (const auto marker : {"ERROR: AddressSanitizer", "runtime error:"}) {
            EXPECT_EQ(err.find(marker), std::string::npos) << "the program (pid " << program->pid() << ") reported: " << marker;
        }
    }
    if (HasFailure()) {
        std::ostringstream report;
        for (std::size_t i = 0; i < programs_.size(); ++i) {
            report << "--- program run " << i + 1 << " (pid " << programs_[i]->pid() << ") standard error:\n"
                   << tail(programs_[i]->err()) << "\n";
        }
        if (platform_) report << platform_->describe() << "\n";
        report << "stub calls:";
        for (const auto& call : stub_calls()) {
            report << "\n  " << call.tool;
            for (const auto& arg : call.args) report << " [" << arg << "]";
        }
        std::fprintf(stderr, "%s\n", report.str().c_str());
    }
    // The programs go first, while the platform and the bus they talk to still exist; the
    // directory tree goes last, since the keyring session was started on directories inside it.
    programs_.clear();
    platform_.reset();
    keyring_.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

XDisplay& E2eTest::display() {
    auto display = XDisplay::shared();
    // The test fails at this point and its TearDown still runs (the runner catches it).
    if (!display) throw std::runtime_error("display: " + display.error());
    return **display;
}

std::vector<std::string> E2eTest::environment(const EnvChanges& changes) const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return test_support::with_changes(std::move(entries), changes);
}

SpawnedProcess& E2eTest::start_program(ProgramRun run) {
    std::vector<std::string> argv{TAVLO_E2E_PROGRAM};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    auto changes = std::move(run.env);
    changes.emplace_back("DISPLAY", display().name());
    auto program = SpawnedProcess::spawn({std::move(argv), environment(changes), {}});
    if (!program) throw std::runtime_error("cannot start the program: " + program.error());
    // Held by pointer, so the reference returned here stays valid when a later start makes the
    // vector grow. It ends when TearDown clears the list.
    programs_.push_back(std::make_unique<SpawnedProcess>(std::move(*program)));
    return *programs_.back();
}

std::expected<Finished, std::string> E2eTest::run_program(ProgramRun run) {
    std::vector<std::string> argv{TAVLO_E2E_PROGRAM};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    auto changes = std::move(run.env);
    // A switch run opens no window; a display is there all the same, as on a desktop.
    changes.emplace_back("DISPLAY", display().name());
    // This run is not added to programs_, so TearDown neither searches its output for sanitizer
    // reports nor prints it; the caller has the result.
    return run_to_end({std::move(argv), environment(changes), {}});
}

std::optional<PageResult> E2eTest::page_result(std::string_view key, std::size_t count) {
    const auto deadline = Clock::now() + wait_limit;
    while (true) {
        // Waiting in slices of 250 ms lets the loop notice between them that the program has
        // ended.
        if (auto result = platform().wait_result(key, count, std::chrono::milliseconds(250))) return result;
        // A program that ended will report nothing more: fail now, not at the limit.
        const bool all_ended = !programs_.empty() && std::ranges::none_of(programs_, [](auto& p) { return p->running(); });
        if (all_ended || Clock::now() >= deadline) {
            ADD_FAILURE() << "no result '" << key << "' (#" << count << ")" << (all_ended ? ": the program ended" : "");
            return platform().wait_result(key, count, std::chrono::milliseconds(0));
        }
    }
}

// The name is then looked up in the rest of PATH, where a real tool may answer to it.
void E2eTest::remove_stub(std::string_view tool) { fs::remove(stub_dir + "/" + std::string(tool)); }

void E2eTest::stub_exit_status(std::string_view tool, int status) {
    // Goes into env, so it reaches programs started after this call.
    env[stub_status_variable(tool)] = std::to_string(status);
}

std::vector<StubCall> E2eTest::stub_calls() const {
    std::vector<StubCall> calls;
    // A log that does not exist yet reads as no calls.
    std::ifstream log(stub_log);
    for (std::string line; std::getline(log, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            // A line that does not parse is kept as a call of its own, so a test expecting no
            // calls fails instead of missing it.
            calls.push_back({"<unreadable line>", {line}});
            continue;
        }
        StubCall call{entry.value("tool", ""), {}};
        for (const auto& arg : entry.value("args", nlohmann::json::array())) call.args.push_back(arg.get<std::string>());
        calls.push_back(std::move(call));
    }
    return calls;
}

void E2eTest::put_shared_record(std::string_view secret) {
    const auto stored = keyring().store(shared_record_attributes(), secret);
    ASSERT_TRUE(stored) << stored.error();
}

std::optional<std::string> E2eTest::shared_record() const {
    const auto found = keyring_->lookup(shared_record_attributes());
    EXPECT_TRUE(found) << found.error();
    // An empty result stands for "no record" and for a failed lookup alike; the failed lookup has
    // also been recorded as a test failure above.
    return found ? *found : std::nullopt;
}

std::string E2eTest::signin_dir() const {
    // Reads the test's env, not this process's environment, because that is what the program is
    // given. The order is TAVLO_SIGNIN_DIR, XDG_RUNTIME_DIR, TMPDIR, then /tmp.
    if (const auto given = env.find("TAVLO_SIGNIN_DIR"); given != env.end() && !given->second.empty()) {
        return given->second;
    }
    std::string base = "/tmp";
    if (const auto runtime = env.find("XDG_RUNTIME_DIR"); runtime != env.end() && !runtime->second.empty()) {
        base = runtime->second;
    } else if (const auto tmp = env.find("TMPDIR"); tmp != env.end()) {
        base = tmp->second;
    }
    // The low 32 bits of the 64-bit FNV-1a of HOME's bytes.
    std::uint32_t hash = 0x84222325u;
    if (const auto found = env.find("HOME"); found != env.end()) {
        for (const unsigned char byte : found->second) {
            // The low 32 bits of a product depend on the low 32 bits of its factors alone, so
            // 32-bit arithmetic with the prime's low part, 0x1B3, is enough. The xor must come
            // before the multiplication. For HOME "a" the hash goes from 0x84222325 to 0x84222344
            // and then to 0x8601ec8c.
            hash ^= byte;
            hash *= 0x1B3u;
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "tavlo-signin-%08x", hash);
    return base + "/" + name;
}


void E2eTest::hold_device_lock() {
    const std::string dir = signin_dir();
    // The program may not have run yet, so the directory is created here if need be.
    make_dir(dir);
    std::ofstream(dir + "/device.lock") << "1\n";
}

bool E2eTest::device_lock_exists() const { return fs::exists(signin_dir() + "/device.lock"); }

std::optional<std::string> E2eTest::signed_out_marker() const {
    std::ifstream marker(signin_dir() + "/signed-out-at");
    // A missing file gives nullopt, while an empty one gives an empty string and still counts as a
    // marker.
    if (!marker) return std::nullopt;
    std::ostringstream text;
    text << marker.rdbuf();
    return text.str();
}

}  // namespace e2e
