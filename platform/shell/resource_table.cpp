/*
 * Keeps shared resources under numeric ids, with two maps that mirror each other: id to resource,
 * and resource address to id. Adding asks `room_for` first, then charges the resource's bytes to a
 * running total that closing gives back. A refusal comes back as text and leaves the table as it
 * was.
 */
#include "platform/shell/resource_table.hpp"

namespace platform::shell {

std::string ResourceTable::unknown(ResourceId id) { return "resource `" + std::to_string(id) + "` not found"; }

std::string ResourceTable::not_a(ResourceId id, std::string_view what) {
    return "resource `" + std::to_string(id) + "` is not " + std::string(what);
}

Result ResourceTable::room_for(std::size_t bytes) const {
    if (resources_.size() >= limits_.count) {
        return std::unexpected("resource limit reached: a web view keeps at most " + std::to_string(limits_.count) +
                               " resources; close some first");
    }
    // `add` passes this check before it charges, so `bytes_` stays within the limit and the
    // subtraction can't wrap, while a sum with a huge `bytes` could. With a limit of 100 and 70 in
    // use, 30 fits and 31 is refused.
    if (bytes > limits_.bytes - bytes_) {
        return std::unexpected("resource memory limit reached: a web view keeps at most " +
                               std::to_string(limits_.bytes) + " bytes of resources (" + std::to_string(bytes_) +
                               " in use, " + std::to_string(bytes) + " asked); close some first");
    }
    return {};
}

std::expected<ResourceId, std::string> ResourceTable::add(std::shared_ptr<Resource> resource) {
    if (auto room = room_for(resource->bytes()); !room) return std::unexpected(room.error());
    const ResourceId id = ++last_id_;
    bytes_ += resource->bytes();
    ids_.emplace(resource.get(), id);
    resources_.emplace(id, std::move(resource));
    return id;
}

std::expected<ResourceId, std::string> ResourceTable::id_for(const std::shared_ptr<Resource>& resource) {
    if (const auto it = ids_.find(resource.get()); it != ids_.end()) return it->second;
    return add(resource);
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::get(ResourceId id) const {
    const auto it = resources_.find(id);
    if (it == resources_.end()) return std::unexpected(unknown(id));
    return it->second;
}

Result ResourceTable::close(ResourceId id) {
    const auto it = resources_.find(id);
    if (it == resources_.end()) return std::unexpected(unknown(id));
    // Taken out first: the resource's end may run code that looks at the table.
    auto resource = std::move(it->second);
    resources_.erase(it);
    // The address is still good: the local holds the reference until return.
    ids_.erase(resource.get());
    bytes_ -= resource->bytes();
    return {};
}

void ResourceTable::clear() {
    // The old map dies at return, after the reset, so a destructor that looks at the table finds
    // it empty.
    auto resources = std::move(resources_);
    resources_.clear();
    ids_.clear();
    bytes_ = 0;
}

}  // namespace platform::shell
