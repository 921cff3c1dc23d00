#pragma once
// The dispatcher's table: one row per command, fixed at build time, looked up by the name's
// length, then its bytes. Read-only; any thread.
#include <span>
#include <string_view>

#include "platform/shell/request.hpp"

namespace tavlo {

enum class CommandKind {
    Sync,            // runs to its end on the delivering (main) thread
    Task,            // the whole request moves into a task on the runtime
    TaskAnswerOnly,  // no inputs: only the reply (and the application) move into the task
};

// Decodes the request's inputs, runs the body and answers the call.
using RequestBody = void (*)(platform::shell::Request& request);
// For commands without inputs: answers through the reply.
using AnswerBody = void (*)(platform::shell::Reply& reply, const platform::shell::App& app);

struct CommandRow {
    std::string_view name;
    CommandKind kind = CommandKind::Sync;
    RequestBody run = nullptr;
    AnswerBody answer = nullptr;
};

constexpr CommandRow sync_command(std::string_view name, RequestBody run) {
    return {name, CommandKind::Sync, run, nullptr};
}
constexpr CommandRow task_command(std::string_view name, RequestBody run) {
    return {name, CommandKind::Task, run, nullptr};
}
constexpr CommandRow answer_only_task(std::string_view name, AnswerBody answer) {
    return {name, CommandKind::TaskAnswerOnly, nullptr, answer};
}

// Names ordered by length, then bytes.
constexpr bool command_name_less(std::string_view a, std::string_view b) noexcept {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The row whose name equals `name` exactly, or null. Allocates nothing.
[[nodiscard]] const CommandRow* find_command(std::string_view name) noexcept;

// Every row, in lookup order.
[[nodiscard]] std::span<const CommandRow> command_table() noexcept;

}  // namespace tavlo
