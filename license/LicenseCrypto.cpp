/*
 * Wraps OpenSSL's EVP interface into the licence code's primitives: random bytes, X25519, Ed25519,
 * HKDF and HMAC over SHA-256, SHA-256 and BLAKE2b digests, scrypt, and ChaCha20-Poly1305. Each
 * function acquires its OpenSSL objects, chains the calls in one boolean so the first failure
 * skips the rest, and frees the objects afterwards. Most of them cleanse the output when a step
 * fails, so callers see either a full result or zeroed bytes with false.
 */
#include "license/LicenseCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <vector>

namespace clip::license {

namespace {

// OPENSSL_cleanse is used so the compiler cannot drop the zeroing as a dead store.
void Wipe(std::span<std::uint8_t> out) {
  if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
}

// OpenSSL takes many lengths as int; larger sizes are refused before a cast could truncate them.
bool Fits(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX);
}

// A raw key of the given type; null on failure.
EVP_PKEY* RawPrivate(int type, LicenseCrypto::Key secret) {
  // The caller frees the result with EVP_PKEY_free.
  return EVP_PKEY_new_raw_private_key(type, nullptr, secret.data(), secret.size());
}

// A null key fails; size is in-out, and a length other than out's is refused.
bool RawPublicOf(EVP_PKEY* key, LicenseCrypto::KeyOut out) {
  std::size_t size = out.size();
  return key != nullptr && EVP_PKEY_get_raw_public_key(key, out.data(), &size) == 1 &&
         size == out.size();
}

// Fetches the named digest and refuses it unless its size equals out's, e.g. 32 for SHA256 and 64
// for BLAKE2B-512; the digest is freed either way.
bool Digest(const char* name, LicenseCrypto::Bytes message, std::span<std::uint8_t> out) {
  unsigned int size = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  const bool ok = md != nullptr && static_cast<std::size_t>(EVP_MD_get_size(md)) == out.size() &&
                  EVP_Digest(message.data(), message.size(), out.data(), &size, md, nullptr) == 1 &&
                  size == out.size();
  EVP_MD_free(md);
  if (!ok) Wipe(out);
  return ok;
}

bool Aead(bool seal, LicenseCrypto::Key key,
          std::span<const std::uint8_t, LicenseCrypto::kNonceSize> nonce, LicenseCrypto::Bytes aad,
          LicenseCrypto::Bytes in, std::span<std::uint8_t> out) {
  // When opening, the last kTagSize bytes of in are the tag and body counts the ciphertext before
  // it; body is used only after the check below, which refuses any in shorter than the tag.
  const std::size_t body = seal ? in.size() : in.size() - LicenseCrypto::kTagSize;
  if ((!seal && in.size() < LicenseCrypto::kTagSize) || !Fits(in.size()) || !Fits(aad.size()) ||
      out.size() != (seal ? in.size() + LicenseCrypto::kTagSize : body)) {
    return false;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(),
                              seal ? 1 : 0) == 1;
  if (ok && !aad.empty()) {
    // Associated data goes in with a null output: it is authenticated, not encrypted.
    ok = EVP_CipherUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1;
  }
  if (ok && !seal) {
    // The tag is set before the final call, which checks it; a failed check wipes out.
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, LicenseCrypto::kTagSize,
                             const_cast<std::uint8_t*>(in.data() + body)) == 1;
  }
  // An empty body skips the update; the final call still computes or checks the tag.
  if (ok && body > 0) {
    ok = EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(body)) == 1 &&
         static_cast<std::size_t>(n) == body;
  }
  // A stream cipher leaves nothing for the final call to emit, so n must be 0.
  if (ok) ok = EVP_CipherFinal_ex(ctx, out.data() + body, &n) == 1 && n == 0;
  if (ok && seal) {
    // Sealing writes the tag right after the ciphertext, the layout that opening reads.
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, LicenseCrypto::kTagSize,
                             out.data() + body) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) Wipe(out);
  return ok;
}

}  // namespace

bool LicenseCrypto::Random(std::span<std::uint8_t> out) {
  if (!Fits(out.size())) return false;
  // An empty request succeeds without touching the generator.
  return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool LicenseCrypto::X25519Public(Key secret, KeyOut out) {
  EVP_PKEY* key = RawPrivate(EVP_PKEY_X25519, secret);
  const bool ok = RawPublicOf(key, out);
  EVP_PKEY_free(key);
  if (!ok) Wipe(out);
  return ok;
}

// Derives the shared secret of secret and peer; a null object or a short output fails, and all
// three objects are freed in either case.
bool LicenseCrypto::X25519(Key secret, Key peer, KeyOut out) {
  EVP_PKEY* mine = RawPrivate(EVP_PKEY_X25519, secret);
  EVP_PKEY* theirs =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size());
  EVP_PKEY_CTX* ctx = mine != nullptr ? EVP_PKEY_CTX_new(mine, nullptr) : nullptr;
  std::size_t size = out.size();
  // OpenSSL itself refuses an all-zero shared secret; the check below keeps that true
  // whatever the provider does.
  bool ok = ctx != nullptr && theirs != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
            EVP_PKEY_derive_set_peer(ctx, theirs) == 1 &&
            EVP_PKEY_derive(ctx, out.data(), &size) == 1 && size == out.size();
  if (ok) {
    // The OR runs over every byte instead of stopping at the first non-zero one.
    std::uint8_t any = 0;
    for (std::uint8_t b : out) any = static_cast<std::uint8_t>(any | b);
    ok = any != 0;
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(theirs);
  EVP_PKEY_free(mine);
  if (!ok) Wipe(out);
  return ok;
}

// The Ed25519 public key of a 32-byte seed, the key License::Sign compares with the seller.
bool LicenseCrypto::Ed25519Public(Key seed, KeyOut out) {
  EVP_PKEY* key = RawPrivate(EVP_PKEY_ED25519, seed);
  const bool ok = RawPublicOf(key, out);
  EVP_PKEY_free(key);
  if (!ok) Wipe(out);
  return ok;
}

bool LicenseCrypto::Ed25519Sign(Key seed, Bytes message, std::span<std::uint8_t, 64> signature) {
  EVP_PKEY* key = RawPrivate(EVP_PKEY_ED25519, seed);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t size = signature.size();
  // Ed25519 signs in one shot with no separate digest, hence the null digest at init and a single
  // EVP_DigestSign over the whole message.
  const bool ok =
      key != nullptr && ctx != nullptr &&
      EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, signature.data(), &size, message.data(), message.size()) == 1 &&
      size == signature.size();
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) Wipe(signature);
  return ok;
}

bool LicenseCrypto::Ed25519Verify(Key public_key, Bytes message,
                                  std::span<const std::uint8_t, 64> signature) {
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // True only for a valid signature; a null key or context, or a failed check, gives false, and
  // there is no output to wipe.
  const bool ok = key != nullptr && ctx != nullptr &&
                  EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(),
                                   message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

bool LicenseCrypto::Hkdf(Bytes ikm, Bytes salt, std::string_view info, KeyOut out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  std::size_t n = 0;
  // The parameter list fills in order: digest, key, optional salt, info, then the end marker, at
  // most five slots.
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
  // Without a salt HKDF uses a string of zeros, as RFC 5869 asks.
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                  const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  // out's size is the length of key material asked of HKDF.
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) Wipe(out);
  return ok;
}

bool LicenseCrypto::Hmac(Bytes key, Bytes message, KeyOut out) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);
  if (ctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[2] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                          OSSL_PARAM_construct_end()};
  std::size_t size = 0;
  // EVP_MAC_final writes at most out.size() bytes; a result of any other length fails the size
  // check.
  const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &size, out.size()) == 1 && size == out.size();
  EVP_MAC_CTX_free(ctx);
  if (!ok) Wipe(out);
  return ok;
}

bool LicenseCrypto::Sha256(Bytes message, KeyOut out) {
  return Digest("SHA256", message, out);
}

bool LicenseCrypto::Blake2b512(Bytes message, std::span<std::uint8_t, 64> out) {
  return Digest("BLAKE2B-512", message, out);
}

bool LicenseCrypto::Scrypt(Bytes password, std::string_view label, Bytes salt, std::uint8_t log_n,
                           KeyOut out) {
  // N is 2^log_n; 0 and values above 30 are refused.
  if (log_n == 0 || log_n > 30 || !Fits(password.size())) return false;
  // The label is prefixed to the salt, so one password and salt give different keys under
  // different labels.
  std::vector<std::uint8_t> full_salt(label.begin(), label.end());
  full_salt.insert(full_salt.end(), salt.begin(), salt.end());
  const std::uint64_t n = 1ull << log_n;
  constexpr std::uint64_t kR = 8;
  // scrypt's own working memory is 128 * r * N bytes; OpenSSL refuses more than 32 MiB
  // unless told, and this is exactly what the work factor asks for.
  const std::uint64_t memory = 128ull * kR * (n + 2) + (1u << 20);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_SCRYPT, nullptr);
  if (ctx == nullptr) return false;
  std::size_t size = out.size();
  // OpenSSL takes a null password as none at all, not as an empty one.
  static const char kEmpty[1] = {0};
  const bool ok =
      EVP_PKEY_derive_init(ctx) == 1 &&
      EVP_PKEY_CTX_set1_pbe_pass(
          ctx, password.empty() ? kEmpty : reinterpret_cast<const char*>(password.data()),
          static_cast<int>(password.size())) == 1 &&
      EVP_PKEY_CTX_set1_scrypt_salt(ctx, full_salt.data(), static_cast<int>(full_salt.size())) ==
          1 &&
      EVP_PKEY_CTX_set_scrypt_N(ctx, n) == 1 && EVP_PKEY_CTX_set_scrypt_r(ctx, kR) == 1 &&
      EVP_PKEY_CTX_set_scrypt_p(ctx, 1) == 1 &&
      EVP_PKEY_CTX_set_scrypt_maxmem_bytes(ctx, memory) == 1 &&
      EVP_PKEY_derive(ctx, out.data(), &size) == 1 && size == out.size();
  EVP_PKEY_CTX_free(ctx);
  if (!ok) Wipe(out);
  return ok;
}

// Encrypts plain into out, which receives the ciphertext followed by the tag.
bool LicenseCrypto::Seal(Key key, std::span<const std::uint8_t, kNonceSize> nonce, Bytes aad,
                         Bytes plain, std::span<std::uint8_t> out) {
  return Aead(true, key, nonce, aad, plain, out);
}

// Decrypts and authenticates sealed; with a wrong key, nonce, aad or tag, out is wiped and false
// returned.
bool LicenseCrypto::Open(Key key, std::span<const std::uint8_t, kNonceSize> nonce, Bytes aad,
                         Bytes sealed, std::span<std::uint8_t> out) {
  return Aead(false, key, nonce, aad, sealed, out);
}

bool LicenseCrypto::Equal(Bytes a, Bytes b) {
  // Sizes are compared openly; equal-length contents go through CRYPTO_memcmp, whose time does not
  // depend on where they differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace clip::license
