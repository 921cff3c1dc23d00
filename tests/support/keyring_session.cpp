/*
 * Brings up a bus daemon, then a keyring daemon on that bus, and polls until the keyring is
 * usable. The bus comes first because its printed address goes into the environment that the
 * keyring, the prompter and secret-tool all receive. Storing, looking up and clearing run
 * secret-tool to its end and turn its exit status and error text into a result; locking and
 * counting go straight to the bus address. Failures come back as text, with the daemon's or tool's
 * own error output added where there is some to show.
 */
#include "tests/support/keyring_session.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/secret_service.hpp"

namespace test_support {
namespace {

// No service directories: nothing is started on demand, so the only Secret Service is ours
// and a missing desktop service (portal, accessibility bus) fails at once.
std::string bus_config(const std::string& socket_path) {
    // The policy lets any client own any name and send to any destination, so the keyring and the
    // prompter can claim their bus names without rules of their own.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" + socket_path + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Polls the bus until the Secret Service answers with a default collection (the unlocked
// login keyring), or the limit passes.
std::expected<void, std::string> wait_for_secret_service(const std::string& address) {
    const auto deadline = Clock::now() + wait_limit;
    // The probe comes before the deadline check, so a service that is ready is accepted even when
    // the limit has just passed. A probe makes blocking bus calls, so the wait can overrun the
    // limit.
    while (!secret_service_ready(address)) {
        if (Clock::now() >= deadline)
            return std::unexpected("the Secret Service did not come up with an unlocked default collection");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// For "store" with the attribute pair app and x the result is secret-tool, store, "--label=tavlo
// test", app, x. The label is one argument despite its space; other verbs go without it.
std::vector<std::string> secret_tool(std::string_view verb, const SecretAttributes& attributes) {
    std::vector<std::string> argv{"secret-tool", std::string(verb)};
    if (verb == "store") argv.emplace_back("--label=tavlo test");
    for (const auto& [name, value] : attributes) {
        argv.push_back(name);
        argv.push_back(value);
    }
    return argv;
}

}  // namespace

std::expected<KeyringSession, std::string> KeyringSession::start(const KeyringDirs& dirs,
                                                                 std::vector<std::string> base_env) {
    // Filled step by step, so an early return also ends the daemons already handed to it.
    KeyringSession session;
    const std::string config_path = dirs.runtime_dir + "/bus.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it. The runtime directory must already exist.
    std::ofstream(config_path) << bus_config(dirs.runtime_dir + "/bus");

    auto bus = SpawnedProcess::spawn(
        {{"dbus-daemon", "--config-file=" + config_path, "--nofork", "--nopidfile", "--print-address=1"}, base_env, {}});
    if (!bus) return std::unexpected("dbus-daemon: " + bus.error());
    // The daemon prints its address as one line on standard output, so a full line is the sign
    // that the address can be used.
    const auto line_end = bus->wait_out("\n");
    if (!line_end) return std::unexpected("dbus-daemon gave no address: " + bus->err());
    // The position counts the line feed: for "abc\n" it is 4, and the first 3 characters are kept.
    session.bus_address_ = bus->out().substr(0, *line_end - 1);
    session.bus_ = std::make_unique<SpawnedProcess>(std::move(*bus));

    // The base is moved only here, because the bus daemon's start above still needed it.
    session.env_ = with_changes(std::move(base_env), {{"DBUS_SESSION_BUS_ADDRESS", session.bus_address_},
                                                      {"HOME", dirs.home},
                                                      {"XDG_RUNTIME_DIR", dirs.runtime_dir},
                                                      {"XDG_DATA_HOME", dirs.data_home}});

    // --unlock reads the login keyring's password from standard input and creates the
    // keyring unlocked on first use.
    auto keyring = SpawnedProcess::spawn(
        {{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, session.env_, "pw"});
    if (!keyring) return std::unexpected("gnome-keyring-daemon: " + keyring.error());
    // Stored before the wait so that the failure message below can quote the daemon's error
    // output.
    session.keyring_ = std::make_unique<SpawnedProcess>(std::move(*keyring));
    if (auto ready = wait_for_secret_service(session.bus_address_); !ready) {
        return std::unexpected(ready.error() + "; keyring said: " + session.keyring_->err());
    }
    return session;
}

std::expected<KeyringSession, std::string> KeyringSession::start() {
    auto root = std::make_unique<TempDir>("tavlo-keyring-");
    // The data directory lies under home, so creating it with its parents creates home as well.
    const KeyringDirs dirs{(root->path() / "home").string(), (root->path() / "run").string(),
                           (root->path() / "home/.local/share").string()};
    std::error_code failed;
    std::filesystem::create_directories(dirs.data_home, failed);
    // Each step runs only if the one before it succeeded, so the first error is the one reported.
    if (!failed) std::filesystem::create_directory(dirs.runtime_dir, failed);
    if (!failed) std::filesystem::permissions(dirs.runtime_dir, std::filesystem::perms::owner_all, failed);
    if (failed) return std::unexpected("keyring directories: " + failed.message());
    auto session = start(dirs, process_environment());
    // Taken over only on success. On failure the daemons have already ended with the inner session
    // by the time the local root is destroyed.
    if (session) session->own_root_ = std::move(root);
    return session;
}

void KeyringSession::export_bus_address() {
    // The old override must end before the new one begins. Otherwise the new one would save the
    // exported address as the old state, and ending the first would then undo the new setting.
    exported_.reset();
    exported_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_address_);
}

std::expected<void, std::string> KeyringSession::store(const SecretAttributes& attributes, std::string_view secret) const {
    // The secret goes in through standard input, not the argument list, where other processes
    // could see it.
    auto done = run_to_end({secret_tool("store", attributes), env_, std::string(secret)});
    if (!done) return std::unexpected(done.error());
    if (done->status != 0) return std::unexpected("secret-tool store: " + done->err);
    return {};
}

std::expected<std::optional<std::string>, std::string> KeyringSession::lookup(const SecretAttributes& attributes) const {
    auto done = run_to_end({secret_tool("lookup", attributes), env_, {}});
    if (!done) return std::unexpected(done.error());
    // The output is returned as it was printed, with nothing trimmed. An item with an empty secret
    // is therefore an empty string, distinct from the nullopt for no match.
    if (done->status == 0) return std::optional<std::string>(done->out);
    // secret-tool answers 1 and says nothing when no item matches.
    if (done->status == 1 && done->err.empty()) return std::optional<std::string>();
    return std::unexpected("secret-tool lookup: " + done->err);
}

std::expected<void, std::string> KeyringSession::clear(const SecretAttributes& attributes) const {
    auto done = run_to_end({secret_tool("clear", attributes), env_, {}});
    if (!done) return std::unexpected(done.error());
    // A failing status without error text counts as success, so clearing something that is not
    // there is no error.
    if (done->status != 0 && !done->err.empty()) return std::unexpected("secret-tool clear: " + done->err);
    return {};
}

void KeyringSession::stop_secret_service() {
    // The object stays in place after the stop, so its collected output remains with the session.
    if (keyring_) keyring_->stop();
}

std::expected<void, std::string> KeyringSession::lock() const { return lock_default_collection(bus_address_); }

std::expected<SecretItemCounts, std::string> KeyringSession::count_items(const SecretAttributes& attributes) const {
    return count_secret_items(bus_address_, attributes);
}

std::expected<void, std::string> KeyringSession::start_prompter(const std::string& display) {
    // DISPLAY is set for the prompter alone; the session's stored environment does not change.
    auto prompter = SpawnedProcess::spawn(
        {{"/usr/libexec/gcr-prompter"}, with_changes(env_, {{"DISPLAY", display}}), {}});
    if (!prompter) return std::unexpected("gcr-prompter: " + prompter.error());
    prompter_ = std::make_unique<SpawnedProcess>(std::move(*prompter));
    const auto deadline = Clock::now() + wait_limit;
    while (!bus_name_owned(bus_address_, "org.gnome.keyring.SystemPrompter")) {
        // A prompter that has exited ends the wait at once instead of using up the whole limit.
        if (Clock::now() >= deadline || !prompter_->running()) {
            return std::unexpected("the prompter did not take its bus name: " + prompter_->err());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace test_support
