#pragma once
// The one way a GError becomes text here: a slot that a GLib call writes its error into,
// owns it and frees it when it ends. Header-only (the web process extension uses it too);
// the thread of the call.
#include <glib.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform::glib {

class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() {
        if (error_ != nullptr) g_error_free(error_);
    }

    // Where the call writes its error; the slot must be empty.
    [[nodiscard]] GError** out() noexcept { return &error_; }
    [[nodiscard]] bool failed() const noexcept { return error_ != nullptr; }
    // The error's message; `fallback` when there is no error or it has no message.
    [[nodiscard]] std::string text(std::string_view fallback = {}) const {
        return std::string(error_ != nullptr && error_->message != nullptr ? std::string_view(error_->message) : fallback);
    }

private:
    GError* error_ = nullptr;
};

}  // namespace platform::glib
