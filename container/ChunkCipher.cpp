/*
 * Seals and opens numbered pieces with AES-256-GCM through OpenSSL. SetKey loads one key into two
 * reusable contexts, one per direction. Each Seal or Open then re-initialises its context with
 * only a fresh nonce from MakeNonce, so the key schedule set there is kept. Both calls refuse to
 * work until a SetKey has succeeded.
 */
#include "container/ChunkCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace clip::container {

namespace {

constexpr int kNonceSize = 12;

// Bytes 0..2 stay 0, bytes 3..10 hold the counter big-endian, and byte 11 is the flag. For
// example, counter 0x0102 with last set ends in the bytes 00 01 02 01.
void MakeNonce(std::uint64_t counter, bool last, unsigned char* nonce) {
  for (int i = 0; i < kNonceSize - 1; ++i) nonce[i] = 0;
  for (int i = 0; i < 8; ++i) {
    nonce[kNonceSize - 2 - i] = static_cast<unsigned char>(counter >> (8 * i));
  }
  nonce[kNonceSize - 1] = last ? 1 : 0;
}

}  // namespace

// Two contexts, so that a reader that also writes (tests, the writer's own check) never
// re-keys between directions.
struct ChunkCipher::Context {
  EVP_CIPHER_CTX* encrypt = nullptr;
  EVP_CIPHER_CTX* decrypt = nullptr;
};

ChunkCipher::ChunkCipher() : context_(new Context) {}

ChunkCipher::~ChunkCipher() {
  EVP_CIPHER_CTX_free(context_->encrypt);
  EVP_CIPHER_CTX_free(context_->decrypt);
  delete context_;
}

bool ChunkCipher::SetKey(std::span<const std::uint8_t, kKeySize> key) {
  // Cleared first, so a failed re-key leaves Seal and Open refusing rather than running under the
  // previous key.
  keyed_ = false;
  if (context_->encrypt == nullptr) context_->encrypt = EVP_CIPHER_CTX_new();
  if (context_->decrypt == nullptr) context_->decrypt = EVP_CIPHER_CTX_new();
  if (context_->encrypt == nullptr || context_->decrypt == nullptr) return false;
  if (EVP_EncryptInit_ex(context_->encrypt, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(context_->decrypt, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return false;
  }
  keyed_ = true;
  return true;
}

bool ChunkCipher::Seal(std::uint64_t counter, bool last, const std::uint8_t* in, std::uint32_t len,
                       std::uint8_t* out, std::uint8_t* tag) {
  // EVP takes lengths as int, so anything above INT_MAX is refused before the cast.
  if (!keyed_ || len > INT_MAX) return false;
  unsigned char nonce[kNonceSize];
  MakeNonce(counter, last, nonce);
  EVP_CIPHER_CTX* ctx = context_->encrypt;
  int n = 0;
  int tail = 0;
  // An empty piece skips Update yet still yields a tag. The length check confirms that GCM put out
  // exactly len bytes.
  return EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
         (len == 0 || EVP_EncryptUpdate(ctx, out, &n, in, static_cast<int>(len)) == 1) &&
         EVP_EncryptFinal_ex(ctx, out + n, &tail) == 1 &&
         static_cast<std::uint32_t>(n + tail) == len &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
}

bool ChunkCipher::Open(std::uint64_t counter, bool last, const std::uint8_t* in, std::uint32_t len,
                       const std::uint8_t* tag, std::uint8_t* out) {
  if (!keyed_ || len > INT_MAX) return false;
  unsigned char nonce[kNonceSize];
  MakeNonce(counter, last, nonce);
  EVP_CIPHER_CTX* ctx = context_->decrypt;
  unsigned char expected[kTagSize];
  // The set-tag control takes a non-const pointer, so the caller's const tag is copied into a
  // local buffer.
  for (std::uint32_t i = 0; i < kTagSize; ++i) expected[i] = tag[i];
  int n = 0;
  int tail = 0;
  // The expected tag must be set before Final, which is where GCM compares it.
  const bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
                  (len == 0 || EVP_DecryptUpdate(ctx, out, &n, in, static_cast<int>(len)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, expected) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out + n, &tail) == 1 &&
                  static_cast<std::uint32_t>(n + tail) == len;
  if (!ok && len > 0) OPENSSL_cleanse(out, len);
  return ok;
}

}  // namespace clip::container
