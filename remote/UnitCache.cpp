/*
 * Keeps units in a list ordered by last use, newest first, plus a map from unit number to list
 * node, so Find, Put and eviction need no search of the list.
 */
#include "remote/UnitCache.h"

#include <algorithm>

namespace clip::remote {

UnitCache::UnitCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

const std::vector<std::uint8_t>* UnitCache::Find(std::uint64_t unit) {
  const auto found = units_.find(unit);
  if (found == units_.end()) return nullptr;
  // splice moves the node to the front without invalidating the iterator units_ holds for it.
  order_.splice(order_.begin(), order_, found->second);
  return &found->second->bytes;
}

void UnitCache::Put(std::uint64_t unit, std::vector<std::uint8_t> bytes) {
  if (const auto found = units_.find(unit); found != units_.end()) {
    found->second->bytes = std::move(bytes);
    order_.splice(order_.begin(), order_, found->second);
    return;
  }
  if (units_.size() >= capacity_) {
    units_.erase(order_.back().unit);
    order_.pop_back();
  }
  order_.push_front(Entry{unit, std::move(bytes)});
  units_.emplace(unit, order_.begin());
}

void UnitCache::Clear() {
  units_.clear();
  order_.clear();
}

}  // namespace clip::remote
