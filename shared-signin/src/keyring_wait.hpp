#pragma once
// Bounds the keyring work of one operation: its asynchronous keyring calls run on a main
// context of the calling thread's own until they finish or the operation has waited
// `keyring_wait` in all. A call still open then (an unlock prompt that nobody answers, a
// service that does not reply) is left open, not cancelled: the desktop keyring ends when a
// pending unlock prompt is dismissed, and the user may still answer the prompt, which then
// unlocks the keyring for the next operation. One thread; lives for one operation.
#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <string>

#include "platform/glib/gobject_ref.hpp"

namespace shared_signin {

// The device lock's time-out: a holder's keyring work then stays well within the lock's
// stale age, and a command answers within the time-outs of its other steps.
inline constexpr std::chrono::seconds keyring_wait{3};

class KeyringWait {
public:
    explicit KeyringWait(std::chrono::milliseconds limit = keyring_wait);
    ~KeyringWait();
    KeyringWait(const KeyringWait&) = delete;
    KeyringWait& operator=(const KeyringWait&) = delete;

    // A finished call's result.
    using Result = platform::glib::GObjectRef<GAsyncResult>;

    // Starts one call, `start(callback, user_data)`, and runs this context until it has
    // finished; the text when the time is up first.
    template <class Start>
    [[nodiscard]] std::expected<Result, std::string> run(Start start) {
        if (timed_out_) return std::unexpected(std::string(too_late));
        Slot* slot = new Slot();
        start(&KeyringWait::on_finished, slot);
        return wait(slot);
    }

private:
    static constexpr const char* too_late = "the keyring did not answer in time";
    struct Slot {
        GAsyncResult* result = nullptr;
        bool abandoned = false;  // the waiter gave up: the callback, if it ever runs, frees it
    };
    static void on_finished(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean on_deadline(gpointer self);
    [[nodiscard]] std::expected<Result, std::string> wait(Slot* slot);

    GMainContext* context_;
    GSource* deadline_;
    bool timed_out_ = false;
};

}  // namespace shared_signin
