#pragma once
// Owner types for GLib resources: a GObject reference made only by adopt() or ref(), and
// unique_ptr forms for the plain GLib allocations. Header-only; the web process extension
// uses it too.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::glib {

// Owns one reference of a GObject (or of any type with a ref/unref pair given by Traits).
template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    GObjectRef(const GObjectRef& other) : p_(other.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectRef(GObjectRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~GObjectRef() {
        if (p_) g_object_unref(p_);
    }

    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Gives the reference up to the caller.
    [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }

    template <class U>
    friend GObjectRef<U> adopt(U* p) noexcept;

private:
    T* p_ = nullptr;
};

// Takes over a reference the caller already holds (a "transfer full" return).
template <class T>
[[nodiscard]] GObjectRef<T> adopt(T* p) noexcept {
    GObjectRef<T> r;
    r.p_ = p;
    return r;
}

// Adds a reference to a borrowed ("transfer none") pointer.
template <class T>
[[nodiscard]] GObjectRef<T> ref(T* p) noexcept {
    if (p) g_object_ref(p);
    return adopt(p);
}

// A weak reference to a GObject, for holders that must not keep it alive.
template <class T>
class GWeakObjectRef {
public:
    explicit GWeakObjectRef(T* p = nullptr) noexcept { g_weak_ref_init(&ref_, p); }
    GWeakObjectRef(const GWeakObjectRef&) = delete;
    GWeakObjectRef& operator=(const GWeakObjectRef&) = delete;
    ~GWeakObjectRef() { g_weak_ref_clear(&ref_); }

    // A strong reference while the object lives, else none.
    [[nodiscard]] GObjectRef<T> get() const noexcept { return adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

private:
    mutable GWeakRef ref_;
};

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct GVariantDeleter {
    void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
struct GBytesDeleter {
    void operator()(GBytes* b) const noexcept { g_bytes_unref(b); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
struct GObjectListDeleter {
    void operator()(GList* l) const noexcept { g_list_free_full(l, g_object_unref); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
// One reference of a (non-floating) variant.
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
// A list that holds one reference of each of its objects ("transfer full").
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

}  // namespace platform::glib
