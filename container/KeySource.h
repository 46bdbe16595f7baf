#pragma once
#include <memory>
#include <utility>

namespace clip::container {

class SealedKey;

// What opens the media of a protected file. Version 1 needs nothing from outside (its head
// carries its key); a password-sealed file needs the key its password unlocked, so that
// scrypt runs once per file however many readers follow.
class KeySource {
 public:
  // Nothing: opens plain media and version 1.
  KeySource() = default;
  // The key a password unlocked (null: none was given).
  KeySource(std::shared_ptr<const SealedKey> sealed) : sealed_(std::move(sealed)) {}  // NOLINT

  // The unlocked key of a sealed file, or null.
  const std::shared_ptr<const SealedKey>& sealed_key() const { return sealed_; }

 private:
  std::shared_ptr<const SealedKey> sealed_;
};

}  // namespace clip::container
