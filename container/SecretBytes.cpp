/*
 * Holds a private heap copy of secret bytes and wipes it with OPENSSL_cleanse before freeing it,
 * whether through Clear, Assign, move assignment or destruction. Moves hand over the pointer and
 * leave the source empty and null, so a later Clear on the source does nothing.
 */
#include "container/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace clip::container {

SecretBytes::SecretBytes(const void* data, std::size_t size) {
  Assign(data, size);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() {
  Clear();
}

void SecretBytes::Assign(const void* data, std::size_t size) {
  Clear();
  if (size == 0) return;
  data_ = new std::uint8_t[size];
  size_ = size;
  std::memcpy(data_, data, size);
}

void SecretBytes::Clear() {
  if (data_ != nullptr) {
    OPENSSL_cleanse(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

bool SecretBytes::Equals(const SecretBytes& other) const {
  if (size_ != other.size_) return false;
  // Sizes match here, so two empty holders count as equal without their null pointers ever being
  // read.
  return size_ == 0 || CRYPTO_memcmp(data_, other.data_, size_) == 0;
}

}  // namespace clip::container
