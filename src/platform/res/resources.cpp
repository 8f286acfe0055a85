/*
 * Looks up byte spans by number, with a second map holding the storage behind spans added as
 * copies.
 */
#include "platform/res/resources.h"

namespace res {

void Resources::AddCopy(int id, std::vector<std::uint8_t> bytes) {
    auto& stored = owned_[id];
    stored = std::move(bytes);
    // Built after the move, because the assignment can replace the buffer an earlier span pointed
    // to.
    entries_[id] = Bytes(stored.data(), stored.size());
}

Bytes Resources::Find(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? Bytes() : it->second;
}

}  // namespace res
