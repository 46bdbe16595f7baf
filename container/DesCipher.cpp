// OpenSSL stands in for the platform's cryptographic service: plain DES-CBC with
// PKCS#5 padding gives byte-identical results whatever computes it.
#include "container/DesCipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace clip::container {

namespace {

// The pair every protected file is made with; files made under another pair cannot be read.
constexpr unsigned char kKey[8] = {0x3A, 0x91, 0x5C, 0xE7, 0x08, 0xB4, 0x6D, 0x22};
constexpr unsigned char kIv[8] = {0x17, 0xC3, 0x5E, 0x80, 0xA9, 0x4F, 0x2B, 0xD6};
constexpr std::uint64_t kBlock = 8;

// OpenSSL 3 keeps single DES in its legacy provider. Loading that into the process-wide
// context would change what every other user of OpenSSL in the process sees, so the
// cipher lives in a library context of its own, set up once for the whole process.
class DesProvider {
 public:
  DesProvider() {
    context_ = OSSL_LIB_CTX_new();
    if (context_ == nullptr) return;
    legacy_ = OSSL_PROVIDER_load(context_, "legacy");
    default_ = OSSL_PROVIDER_load(context_, "default");
    if (legacy_ != nullptr && default_ != nullptr) {
      cipher_ = EVP_CIPHER_fetch(context_, "DES-CBC", nullptr);
    }
  }
  ~DesProvider() {
    EVP_CIPHER_free(cipher_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(context_);
  }
  DesProvider(const DesProvider&) = delete;
  DesProvider& operator=(const DesProvider&) = delete;

  // The fetched cipher, or null when the providers could not be loaded.
  const EVP_CIPHER* cipher() const { return cipher_; }

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
};

const EVP_CIPHER* DesCbc() {
  // Function-local static: built exactly once even when first called from several threads.
  static const DesProvider provider;
  return provider.cipher();
}

// Room the caller must give: the input rounded down to whole blocks plus one block.
bool CapacityFits(std::uint32_t src_len, std::uint32_t dst_cap) {
  return std::uint64_t{dst_cap} >= std::uint64_t{src_len} - src_len % kBlock + kBlock;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs DES-CBC with PKCS#5 padding over dst[0..len) in place; the output length, or 0.
std::uint32_t TransformInPlace(std::uint8_t* dst, std::uint32_t len, bool encrypt) {
  // EVP counts in int; a head block is a few hundred bytes, so this never binds in use.
  if (len > static_cast<std::uint32_t>(INT_MAX) - kBlock) return 0;
  const EVP_CIPHER* cipher = DesCbc();
  if (cipher == nullptr) return 0;
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) return 0;
  if (EVP_CipherInit_ex2(context.get(), cipher, kKey, kIv, encrypt ? 1 : 0, nullptr) != 1) {
    return 0;
  }
  int body = 0;
  // One update over the whole buffer: in-place operation is only safe with exact overlap.
  if (EVP_CipherUpdate(context.get(), dst, &body, dst, static_cast<int>(len)) != 1) return 0;
  int tail = 0;
  if (EVP_CipherFinal_ex(context.get(), dst + body, &tail) != 1) return 0;
  return static_cast<std::uint32_t>(body + tail);
}

}  // namespace

std::uint32_t DesCipher::Encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                 std::uint32_t dst_cap) {
  if (src == nullptr || dst == nullptr || src_len == 0 || !CapacityFits(src_len, dst_cap)) return 0;
  std::memmove(dst, src, src_len);
  return TransformInPlace(dst, src_len, true);
}

std::uint32_t DesCipher::Decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                 std::uint32_t dst_cap) {
  if (dst == nullptr || !CapacityFits(src_len, dst_cap)) return 0;
  if (src_len == 0) return 0;  // Nothing to decrypt is a missing final block.
  if (src == nullptr) return 0;
  std::memmove(dst, src, src_len);
  return TransformInPlace(dst, src_len, false);
}

}  // namespace clip::container
