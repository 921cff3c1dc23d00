#pragma once
// The resources (images, menus) that the pages of one web view made, by id. A table is used
// on one thread (the shell's main thread); it holds one reference of each resource, and
// bounds how many it holds and how many bytes they take.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/shell/handles.hpp"

namespace platform::shell {

using ResourceId = std::uint64_t;

// A resource kept for a page. `bytes` is what it counts against its table's memory bound.
class Resource {
public:
    virtual ~Resource() = default;
    [[nodiscard]] virtual std::size_t bytes() const noexcept { return 0; }
};

struct ResourceLimits {
    std::size_t count = 4096;      // resources of one web view
    std::size_t bytes = 64 << 20;  // their bytes (image pixels)
};

class ResourceTable {
public:
    explicit ResourceTable(ResourceLimits limits = {}) : limits_(limits) {}

    // Ids count up from 1 and are never given twice by one table, not even after clear().
    [[nodiscard]] std::expected<ResourceId, std::string> add(std::shared_ptr<Resource> resource);
    // The id of a resource the table holds; one it does not hold (closed) is added anew.
    [[nodiscard]] std::expected<ResourceId, std::string> id_for(const std::shared_ptr<Resource>& resource);
    [[nodiscard]] std::expected<std::shared_ptr<Resource>, std::string> get(ResourceId id) const;
    // The resource as T (which names itself in T::kWhat, "an image"), or a refusal.
    template <class T>
    [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> get_as(ResourceId id) const {
        auto found = get(id);
        if (!found) return std::unexpected(found.error());
        if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
        return std::unexpected(not_a(id, T::kWhat));
    }
    // Drops the table's reference; others (a window's menu bar) may keep the resource alive.
    [[nodiscard]] Result close(ResourceId id);
    // Whether a resource of `bytes` more would be taken now, for a decoder that knows the
    // size before it allocates.
    [[nodiscard]] Result room_for(std::size_t bytes) const;
    void clear();

    [[nodiscard]] std::size_t size() const noexcept { return resources_.size(); }
    [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
    [[nodiscard]] const ResourceLimits& limits() const noexcept { return limits_; }

    [[nodiscard]] static std::string unknown(ResourceId id);
    [[nodiscard]] static std::string not_a(ResourceId id, std::string_view what);

private:
    ResourceLimits limits_;
    ResourceId last_id_ = 0;
    std::size_t bytes_ = 0;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
    std::unordered_map<const Resource*, ResourceId> ids_;
};

}  // namespace platform::shell
