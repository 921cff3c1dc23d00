#include "src/main/dispatcher.hpp"

#include <utility>

#include "platform/runtime/runtime.hpp"
#include "src/main/command_table.hpp"

namespace tavlo {

bool dispatch_command(platform::shell::Request request) {
    const CommandRow* row = find_command(request.name);
    if (!row) return false;
    switch (row->kind) {
    case CommandKind::Sync:
        row->run(request);
        break;
    case CommandKind::Task: {
        // The task owns the request until it answers; nothing waits for it.
        platform::runtime::Runtime& runtime = request.app.runtime();
        runtime.spawn([run = row->run, request = std::move(request)]() mutable { run(request); });
        break;
    }
    case CommandKind::TaskAnswerOnly: {
        // The rest of the request ends here, before the task runs.
        platform::runtime::Runtime& runtime = request.app.runtime();
        runtime.spawn([answer = row->answer, reply = std::move(request.reply), app = request.app]() mutable {
            answer(reply, app);
        });
        break;
    }
    }
    return true;
}

bool dispatch_command_shim(platform::shell::Request request) { return dispatch_command(std::move(request)); }

}  // namespace tavlo
