/*
 * Stores the seller's signing seed and course keys in one sealed file. The 72-byte header holds
 * the magic, log_n at 8, r=8 at 9, p=1 at 10, zero at 11, a 16-byte salt at 12, a 12-byte nonce at
 * 28 and the public key at 40. The whole header is the associated data, so editing any header byte
 * fails the tag. The sealed plaintext is the 32-byte seed, a 4-byte little-endian course count,
 * then for each course a 2-byte little-endian name length, the name and a 32-byte key. Open parses
 * into a separate keyring, so a failure leaves the current one unchanged.
 */
#include "license/SellerKeyring.h"

#include <cstring>

#include "license/License.h"
#include "license/LicenseCrypto.h"

namespace clip::license {

namespace {

constexpr char kMagic[8] = {'C', 'L', 'I', 'P', 'K', 'R', '1', '\n'};
constexpr std::string_view kScryptLabel = "clip keyring scrypt";
constexpr std::size_t kHeaderSize = 72;
constexpr std::size_t kPublicAt = 40;
constexpr std::size_t kSaltAt = 12;
constexpr std::size_t kNonceAt = 28;
// Caps both the courses CourseKey will create and the count Open accepts.
constexpr std::size_t kMaxCourses = 10000;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool SellerKeyring::Generate() {
  SecretKey seed;
  if (!LicenseCrypto::Random(seed.span()) ||
      !LicenseCrypto::Ed25519Public(seed.span(), public_key_)) {
    return false;
  }
  seed_.Assign(seed.data(), seed.size());
  // A new seed starts with no courses.
  courses_.clear();
  return true;
}

std::span<const std::uint8_t, 32> SellerKeyring::seed() const {
  return std::span<const std::uint8_t, 32>(seed_.data(), 32);
}

std::vector<std::string> SellerKeyring::Courses() const {
  std::vector<std::string> names;
  for (const Course& c : courses_) names.push_back(c.name);
  return names;
}

// A course already held is returned even when create is false. Creation stops once kMaxCourses
// courses exist.
const container::SecretBytes* SellerKeyring::CourseKey(std::string_view course, bool create) {
  for (const Course& c : courses_) {
    if (c.name == course) return &c.key;
  }
  if (!create || !License::FitText(course) || courses_.size() >= kMaxCourses) return nullptr;
  SecretKey key;
  if (!LicenseCrypto::Random(key.span())) return nullptr;
  courses_.push_back({std::string(course), container::SecretBytes(key.data(), key.size())});
  return &courses_.back().key;
}

std::string SellerKeyring::Seal(const container::SecretBytes& password, std::uint8_t log_n) const {
  // A keyring neither generated nor opened seals to nothing.
  if (seed_.size() != 32) return {};
  std::size_t plain_size = 32 + 4;
  // For example, a seed and count with one course "intro" give 32 + 4 + 2 + 5 + 32 = 75 bytes.
  for (const Course& c : courses_) plain_size += 2 + c.name.size() + 32;
  std::string plain_text(plain_size, '\0');
  auto* plain = reinterpret_cast<std::uint8_t*>(plain_text.data());
  std::memcpy(plain, seed_.data(), 32);
  std::size_t at = 32;
  const auto count = static_cast<std::uint32_t>(courses_.size());
  for (int i = 0; i < 4; ++i) plain[at++] = static_cast<std::uint8_t>(count >> (8 * i));
  for (const Course& c : courses_) {
    plain[at++] = static_cast<std::uint8_t>(c.name.size());
    plain[at++] = static_cast<std::uint8_t>(c.name.size() >> 8);
    std::memcpy(plain + at, c.name.data(), c.name.size());
    at += c.name.size();
    std::memcpy(plain + at, c.key.data(), 32);
    at += 32;
  }
  // The plain text holds every key: it goes into a wiped holder and out of the string.
  const container::SecretBytes secret_plain(plain, plain_size);
  OPENSSL_cleanse(plain, plain_size);

  std::string file(kHeaderSize + plain_size + LicenseCrypto::kTagSize, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  std::memcpy(bytes, kMagic, 8);
  // Bytes 9 and 10 record r and p as LicenseCrypto::Scrypt fixes them, and Open rejects any other
  // values. Byte 11 stays zero from the string's fill.
  bytes[8] = log_n;
  bytes[9] = 8;
  bytes[10] = 1;
  std::memcpy(bytes + kPublicAt, public_key_.data(), 32);
  SecretKey wrap;
  // One call fills the adjacent salt (12–27) and nonce (28–39). The seal runs only after every
  // header byte is set, so the tag covers all 72 bytes.
  if (!LicenseCrypto::Random(std::span<std::uint8_t>(bytes + kSaltAt, 16 + 12)) ||
      !LicenseCrypto::Scrypt({password.data(), password.size()}, kScryptLabel,
                             std::span<const std::uint8_t>(bytes + kSaltAt, 16), log_n,
                             wrap.span()) ||
      !LicenseCrypto::Seal(
          wrap.span(), std::span<const std::uint8_t, 12>(bytes + kNonceAt, 12),
          std::span<const std::uint8_t>(bytes, kHeaderSize),
          {secret_plain.data(), secret_plain.size()},
          std::span<std::uint8_t>(bytes + kHeaderSize, file.size() - kHeaderSize))) {
    return {};
  }
  return file;
}

std::optional<std::array<std::uint8_t, 32>> SellerKeyring::PublicKeyOf(std::string_view file) {
  // Checks only the size and the magic, so the key is not authenticated.
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, 8) != 0) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::memcpy(key.data(), file.data() + kPublicAt, 32);
  return key;
}

SellerKeyring::Result SellerKeyring::Open(std::string_view file,
                                          const container::SecretBytes& password) {
  const auto bytes = AsBytes(file);
  // The minimum is 72 + 36 + 16 = 124 bytes, a keyring with no courses. log_n is bounded before
  // scrypt runs, which caps its cost.
  if (file.size() < kHeaderSize + 36 + LicenseCrypto::kTagSize || file.size() > kMaxFileSize ||
      std::memcmp(bytes.data(), kMagic, 8) != 0 || bytes[8] == 0 || bytes[8] > kMaxLogN ||
      bytes[9] != 8 || bytes[10] != 1 || bytes[11] != 0) {
    return Result::kDamaged;
  }
  SecretKey wrap;
  const std::size_t plain_size = file.size() - kHeaderSize - LicenseCrypto::kTagSize;
  // The decrypted bytes land directly in a wiped holder, written through const_cast.
  container::SecretBytes plain_holder(std::string(plain_size, '\0'));
  auto* plain = const_cast<std::uint8_t*>(plain_holder.data());
  if (!LicenseCrypto::Scrypt({password.data(), password.size()}, kScryptLabel,
                             bytes.subspan(kSaltAt, 16), bytes[8], wrap.span())) {
    return Result::kDamaged;
  }
  // A wrong key and altered bytes fail the tag alike, and both are reported as kWrongPassword.
  if (!LicenseCrypto::Open(wrap.span(),
                           std::span<const std::uint8_t, 12>(bytes.data() + kNonceAt, 12),
                           bytes.first(kHeaderSize), bytes.subspan(kHeaderSize),
                           std::span<std::uint8_t>(plain, plain_size))) {
    return Result::kWrongPassword;
  }
  // Authenticated, but still parsed with every bound checked.
  SellerKeyring out;
  out.seed_.Assign(plain, 32);
  // The header key is already authenticated, so this checks that the sealed seed is the one that
  // produced it.
  if (!LicenseCrypto::Ed25519Public(out.seed(), out.public_key_) ||
      std::memcmp(out.public_key_.data(), bytes.data() + kPublicAt, 32) != 0) {
    return Result::kDamaged;
  }
  std::size_t at = 32;
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= std::uint32_t{plain[at++]} << (8 * i);
  if (count > kMaxCourses) return Result::kDamaged;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The checks compare the remaining bytes against the size needed, so at never runs past
    // plain_size and the sums cannot overflow.
    if (plain_size - at < 2) return Result::kDamaged;
    const std::size_t name_size = plain[at] | (std::size_t{plain[at + 1]} << 8);
    at += 2;
    if (plain_size - at < name_size + 32) return Result::kDamaged;
    Course c{std::string(reinterpret_cast<const char*>(plain + at), name_size),
             container::SecretBytes(plain + at + name_size, 32)};
    at += name_size + 32;
    if (!License::FitText(c.name)) return Result::kDamaged;
    out.courses_.push_back(std::move(c));
  }
  // Trailing bytes refuse the file. Only a complete parse replaces *this.
  if (at != plain_size) return Result::kDamaged;
  *this = std::move(out);
  return Result::kOk;
}

}  // namespace clip::license
