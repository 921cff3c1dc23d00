// The command table: one row per command, one line per row, in any order (the lookup order
// is made at compile time). Each row names the body and its inputs in decoding order:
//   sync_command(NAME, [](Request& r) { run_command(r, body, RequiredText{"text"}, SpeechRate{"rate"}); })
//     body returns a CommandResult, which answers the call;
//   task_command(NAME, [](Request& r) { run_replying(r, body, CallingPage{}, AsyncRuntime{}); })
//     body(Reply, inputs...) answers through the reply itself;
//   answer_only_task(NAME, [](Reply& reply, const App& app) { body(std::move(reply), app.runtime()); })
//     for asynchronous commands without inputs: only the reply moves into the task.
// Inputs (command_inputs.hpp): RequiredText, OptionalText, OptionalNumber, OptionalCount,
// SpeechRate by key; CallingWebview, CallingPage, CallingWindow, AppHandle, AsyncRuntime,
// ManagedSlot<UpdateSlot>, ManagedSlot<MorvikSlot> from the shell.
#include "src/main/command_table.hpp"

#include <algorithm>
#include <array>

#include "src/main/command_inputs.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/appstore/installed_apps.hpp"
#include "src/appstore/morvik_install.hpp"
#include "src/command/own_page.hpp"
#include "src/remote/remote_commands.hpp"
#include "src/update/self_update.hpp"
#include "src/main/speech_commands.hpp"
#include "src/main/window_commands.hpp"
#include "src/signin/signin_commands.hpp"

namespace tavlo {
namespace {

using namespace inputs;
using platform::shell::App;
using platform::shell::Reply;
using platform::shell::Request;

constexpr CommandRow rows[] = {
    sync_command("tts_available", [](Request& r) { answer(r.reply, tts_available()); }),
    sync_command("tts_speak", [](Request& r) {
        run_command(r, tts_speak, RequiredText{"text"}, OptionalText{"lang"}, SpeechRate{"rate"});
    }),
    sync_command("tts_stop", [](Request& r) { answer(r.reply, tts_stop()); }),
    task_command("tavlo_window_ctl", [](Request& r) {
        run_command(r, tavlo_window_ctl, CallingWindow{}, RequiredText{"op"}, OptionalNumber{"width"},
                    OptionalNumber{"height"});
    }),
    task_command("tavlo_open_window", [](Request& r) {
        run_command(r, tavlo_open_window, AppHandle{}, RequiredText{"url"}, OptionalNumber{"width"},
                    OptionalNumber{"height"}, OptionalText{"label"}, OptionalText{"title"});
    }),
    sync_command("tavlo_open_app_window", [](Request& r) { run_command(r, tavlo_open_app_window, RequiredText{"url"}); }),
    sync_command("tavlo_gate_open", [](Request& r) { run_command(r, tavlo_gate_open, CallingPage{}); }),
    sync_command("tavlo_gate_show", [](Request& r) { run_command(r, tavlo_gate_show, CallingPage{}); }),
    sync_command("tavlo_app_ready", [](Request& r) { run_command(r, tavlo_app_ready, CallingPage{}); }),
    sync_command("tavlo_signin_state",
                 [](Request& r) { run_replying(r, tavlo_signin_state, CallingPage{}, AsyncRuntime{}); }),
    task_command("tavlo_signin_mint", [](Request& r) {
        run_replying(r, tavlo_signin_mint, CallingPage{}, RequiredText{"access"}, AsyncRuntime{});
    }),
    task_command("tavlo_signin_share", [](Request& r) {
        run_replying(r, tavlo_signin_share, CallingPage{}, RequiredText{"ticket"}, AsyncRuntime{});
    }),
    answer_only_task("tavlo_signin_forget", [](platform::shell::Reply& reply, const platform::shell::App& app) {
        tavlo_signin_forget(std::move(reply), app.runtime());
    }),
    task_command("tavlo_signin_forget_here", [](Request& r) {
        run_replying(r, tavlo_signin_forget_here, CallingPage{}, AsyncRuntime{});
    }),
    sync_command("tavlo_update_begin", [](Request& r) {
        run_command(r, tavlo_update_begin, ManagedSlot<UpdateSlot>{}, RequiredText{"filename"}, OptionalCount{"total"});
    }),
    sync_command("tavlo_update_chunk", [](Request& r) {
        run_command(r, tavlo_update_chunk, AppHandle{}, ManagedSlot<UpdateSlot>{}, RequiredText{"data"});
    }),
    sync_command("tavlo_update_install", [](Request& r) {
        run_command(r, tavlo_update_install, AppHandle{}, ManagedSlot<UpdateSlot>{});
    }),
    sync_command("tavlo_morvik_begin", [](Request& r) {
        run_command(r, tavlo_morvik_begin, ManagedSlot<MorvikSlot>{}, RequiredText{"filename"}, OptionalCount{"total"});
    }),
    sync_command("tavlo_morvik_chunk", [](Request& r) {
        run_command(r, tavlo_morvik_chunk, ManagedSlot<MorvikSlot>{}, RequiredText{"data"});
    }),
    sync_command("tavlo_morvik_cancel", [](Request& r) { run_command(r, tavlo_morvik_cancel, ManagedSlot<MorvikSlot>{}); }),
    task_command("tavlo_morvik_install", [](Request& r) {
        run_replying(r, tavlo_morvik_install, ManagedSlot<MorvikSlot>{}, OptionalText{"kind"}, AsyncRuntime{});
    }),
    answer_only_task("tavlo_morvik_installed", [](Reply& reply, const App& app) {
        tavlo_morvik_installed(std::move(reply), app.runtime());
    }),
    sync_command("tavlo_morvik_launch", [](Request& r) { run_command(r, tavlo_morvik_launch, RequiredText{"path"}); }),
    answer_only_task("tavlo_rd_info", [](Reply& reply, const App&) { answer(reply, tavlo_rd_info()); }),
    answer_only_task("tavlo_rd_start", [](Reply& reply, const App&) { answer(reply, tavlo_rd_start()); }),
    answer_only_task("tavlo_rd_new_password", [](Reply& reply, const App&) { answer(reply, tavlo_rd_new_password()); }),
    task_command("tavlo_rd_set_password", [](Request& r) {
        run_command(r, tavlo_rd_set_password, RequiredText{"password"});
    }),
};

constexpr auto sorted_rows = [] {
    std::array<CommandRow, std::size(rows)> sorted{};
    std::ranges::copy(rows, sorted.begin());
    std::ranges::sort(sorted, command_name_less, &CommandRow::name);
    return sorted;
}();

static_assert(std::ranges::adjacent_find(sorted_rows, {}, &CommandRow::name) == sorted_rows.end(),
              "a command name appears twice in the table");

}  // namespace

const CommandRow* find_command(std::string_view name) noexcept {
    const auto it = std::ranges::lower_bound(sorted_rows, name, command_name_less, &CommandRow::name);
    return it != sorted_rows.end() && it->name == name ? &*it : nullptr;
}

std::span<const CommandRow> command_table() noexcept { return sorted_rows; }

}  // namespace tavlo
