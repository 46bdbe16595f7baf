#pragma once
#include <cstdint>
#include <span>

namespace clip::container {

// AES-256-GCM under one key, sealing and opening numbered pieces: the 12-byte nonce is the
// piece's counter (11 bytes, big-endian) and a last-piece flag, so a piece decrypts alone
// yet only at its own place, and a stream cut at a piece boundary shows. The key is set
// once; the cipher context is reused for every piece. Not for use on two threads at once.
class ChunkCipher {
 public:
  // Size of the tag after each sealed piece.
  static constexpr std::uint32_t kTagSize = 16;
  // Size of the key.
  static constexpr std::uint32_t kKeySize = 32;

  ChunkCipher();
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;
  // Frees the context, which wipes the key schedule.
  ~ChunkCipher();

  // Keys the cipher; false when the context could not be made.
  bool SetKey(std::span<const std::uint8_t, kKeySize> key);
  // Encrypts len bytes of in into out (may be in) and writes the tag to tag.
  bool Seal(std::uint64_t counter, bool last, const std::uint8_t* in, std::uint32_t len,
            std::uint8_t* out, std::uint8_t* tag);
  // Decrypts len bytes of in into out (may be in) and checks tag; on a mismatch out is
  // wiped and false returned, so nothing unauthenticated survives the call.
  bool Open(std::uint64_t counter, bool last, const std::uint8_t* in, std::uint32_t len,
            const std::uint8_t* tag, std::uint8_t* out);

 private:
  struct Context;
  Context* context_ = nullptr;
  bool keyed_ = false;
};

}  // namespace clip::container
