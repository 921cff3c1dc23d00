#pragma once
// The sign-in commands. Each answers its call through the reply; the blocking halves run on
// the runtime's blocking pool (signin_blocking.hpp). Failures are single status words.
#include <string>

#include "platform/shell/handles.hpp"
#include "platform/shell/request.hpp"
#include "src/command/own_page.hpp"

namespace tavlo {

// Synchronous, on the thread that delivered the call, up to the keyring read, which goes to
// the blocking pool (the keyring may wait for its unlock prompt): {"signed_in":true|false},
// or "no".
void tavlo_signin_state(platform::shell::Reply reply, const Caller& caller, platform::runtime::Runtime& runtime);
// Asynchronous: called from a task of `runtime`; they hand their blocking work to its pool
// and answer from the continuation, never holding the task's thread.
void tavlo_signin_mint(platform::shell::Reply reply, const Caller& caller, std::string access,
                       platform::runtime::Runtime& runtime);
void tavlo_signin_share(platform::shell::Reply reply, const Caller& caller, std::string ticket,
                        platform::runtime::Runtime& runtime);
void tavlo_signin_forget(platform::shell::Reply reply, platform::runtime::Runtime& runtime);
void tavlo_signin_forget_here(platform::shell::Reply reply, Caller caller, platform::runtime::Runtime& runtime);

}  // namespace tavlo
