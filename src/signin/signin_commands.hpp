#pragma once
// The sign-in commands. Each answers its call through the reply; the blocking halves run on
// the runtime's blocking pool.
#include <string>

#include "platform/shell/handles.hpp"
#include "platform/shell/request.hpp"

namespace tavlo {

// Synchronous: {"signed_in":true|false}, or "no".
void tavlo_signin_state(platform::shell::Reply reply, const platform::shell::Webview& webview);
// Asynchronous: started from a task of the runtime.
void tavlo_signin_mint(platform::shell::Reply reply, platform::shell::Webview webview, std::string access);
void tavlo_signin_share(platform::shell::Reply reply, platform::shell::Webview webview, std::string ticket);
void tavlo_signin_forget(platform::shell::Reply reply, platform::runtime::Runtime& runtime);
void tavlo_signin_forget_here(platform::shell::Reply reply, platform::shell::Webview webview);

}  // namespace tavlo
