#include "shared-signin/src/keyring_wait.hpp"

namespace shared_signin {

KeyringWait::KeyringWait(std::chrono::milliseconds limit)
    : context_(g_main_context_new()), deadline_(g_timeout_source_new(static_cast<guint>(limit.count()))) {
    // The client's replies and the prompt's signals are delivered on this context, here.
    g_main_context_push_thread_default(context_);
    g_source_set_callback(deadline_, on_deadline, this, nullptr);
    g_source_attach(deadline_, context_);
}

KeyringWait::~KeyringWait() {
    g_source_destroy(deadline_);
    g_source_unref(deadline_);
    // The client frees what its finished calls leave (bus signal subscriptions) from this
    // context: let it. An abandoned call keeps the context alive and is never run again.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

gboolean KeyringWait::on_deadline(gpointer self) {
    static_cast<KeyringWait*>(self)->timed_out_ = true;
    return G_SOURCE_REMOVE;
}

void KeyringWait::on_finished(GObject*, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->abandoned) {
        delete slot;
        return;
    }
    slot->result = platform::glib::ref(result).release();
}

std::expected<KeyringWait::Result, std::string> KeyringWait::wait(Slot* slot) {
    while (slot->result == nullptr && !timed_out_) g_main_context_iteration(context_, TRUE);
    if (slot->result == nullptr) {
        slot->abandoned = true;
        return std::unexpected(std::string(too_late));
    }
    Result result = platform::glib::adopt(slot->result);
    delete slot;
    return result;
}

}  // namespace shared_signin
