#include "container/SealedKeys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>

#include "container/SealedHeader.h"

namespace clip::container {

SealedKeys::Buffer::~Buffer() {
  OPENSSL_cleanse(bytes, sizeof bytes);
}

bool SealedKeys::DeriveWrapKey(const std::uint8_t* password, std::size_t password_size,
                               const std::uint8_t* salt, std::uint8_t log_n, std::uint8_t* out) {
  if (log_n == 0 || log_n > 62) return false;
  const std::size_t label = std::strlen(kScryptLabel);
  unsigned char full_salt[64];
  std::memcpy(full_salt, kScryptLabel, label);
  std::memcpy(full_salt + label, salt, SealedHeader::kSaltSize);

  const std::uint64_t n = 1ull << log_n;
  // scrypt's own working memory is 128 * r * N bytes; OpenSSL refuses more than its
  // default 32 MiB unless told, and this is exactly what the work factor asks for.
  const std::uint64_t memory = 128ull * SealedHeader::kScryptR * (n + 2) + (1u << 20);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_SCRYPT, nullptr);
  if (ctx == nullptr) return false;
  std::size_t out_size = SealedHeader::kKeySize;
  // An empty password is passed as one byte of length 0: OpenSSL takes a null pointer as
  // "no password", not as an empty one.
  static const char kEmpty[1] = {0};
  const bool ok = EVP_PKEY_derive_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set1_pbe_pass(
                      ctx, password_size ? reinterpret_cast<const char*>(password) : kEmpty,
                      static_cast<int>(password_size)) == 1 &&
                  EVP_PKEY_CTX_set1_scrypt_salt(
                      ctx, full_salt, static_cast<int>(label + SealedHeader::kSaltSize)) == 1 &&
                  EVP_PKEY_CTX_set_scrypt_N(ctx, n) == 1 &&
                  EVP_PKEY_CTX_set_scrypt_r(ctx, SealedHeader::kScryptR) == 1 &&
                  EVP_PKEY_CTX_set_scrypt_p(ctx, SealedHeader::kScryptP) == 1 &&
                  EVP_PKEY_CTX_set_scrypt_maxmem_bytes(ctx, memory) == 1 &&
                  EVP_PKEY_derive(ctx, out, &out_size) == 1 && out_size == SealedHeader::kKeySize;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) OPENSSL_cleanse(out, SealedHeader::kKeySize);
  return ok;
}

bool SealedKeys::DeriveSubkey(const std::uint8_t* file_key, const std::uint8_t* salt,
                              std::size_t salt_size, const char* info, std::uint8_t* out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(file_key), SealedHeader::kKeySize);
  // Without a salt HKDF uses a string of zeros, as RFC 5869 asks.
  if (salt_size > 0) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                    const_cast<std::uint8_t*>(salt), salt_size);
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info),
                                                  std::strlen(info));
  params[n] = OSSL_PARAM_construct_end();
  const bool ok = EVP_KDF_derive(ctx, out, SealedHeader::kKeySize, params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) OPENSSL_cleanse(out, SealedHeader::kKeySize);
  return ok;
}

}  // namespace clip::container
