#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clip::container {

// A password or key in memory: a fixed buffer of its own, wiped with OPENSSL_cleanse when
// replaced or destroyed. Copies are explicit (Assign) so that no stray copy outlives its use.
class SecretBytes {
 public:
  SecretBytes() = default;
  // Holds a copy of size bytes at data.
  SecretBytes(const void* data, std::size_t size);
  // Holds a copy of text's bytes.
  explicit SecretBytes(std::string_view text) : SecretBytes(text.data(), text.size()) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Takes other's buffer; other is left empty.
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  // Wipes the bytes.
  ~SecretBytes();

  // Replaces the content with a copy of size bytes at data; the old bytes are wiped.
  void Assign(const void* data, std::size_t size);
  // Wipes and empties.
  void Clear();
  // A second holder of the same bytes.
  SecretBytes Copy() const { return SecretBytes(data_, size_); }

  // The bytes, or null when empty.
  const std::uint8_t* data() const { return data_; }
  // Number of bytes held.
  std::size_t size() const { return size_; }
  // True when nothing is held.
  bool empty() const { return size_ == 0; }
  // True when both hold the same bytes (compared in constant time for equal sizes).
  bool Equals(const SecretBytes& other) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace clip::container
