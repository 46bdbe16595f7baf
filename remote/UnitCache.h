#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace clip::remote {

// The fetched units of one remote file, at most a fixed number of them: the unit used
// longest ago goes first. Holds only what the server sent, never decrypted bytes.
class UnitCache {
 public:
  // Keeps at most capacity units (at least 1).
  explicit UnitCache(std::size_t capacity);

  // The bytes of unit, marked as used now; null when it is not held.
  const std::vector<std::uint8_t>* Find(std::uint64_t unit);
  // Holds bytes as unit, dropping the unit used longest ago when full.
  void Put(std::uint64_t unit, std::vector<std::uint8_t> bytes);
  // Forgets every unit.
  void Clear();
  // Units held.
  std::size_t size() const { return units_.size(); }
  // Most units held at once.
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    std::uint64_t unit;
    std::vector<std::uint8_t> bytes;
  };
  std::size_t capacity_;
  // Most recently used first.
  std::list<Entry> order_;
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> units_;
};

}  // namespace clip::remote
