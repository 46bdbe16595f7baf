/*
 * Keeps the viewer's X25519 key pair in a 100-byte file that only opens on one machine. MachineKey
 * turns the machine ID file into an HMAC key. Seal encrypts the private key under that key, with
 * the magic and public key as associated data, and Open reverses this and rechecks that the pair
 * matches. LoadOrCreate calls Open for an existing file, or Generate, Seal and a private write for
 * a new one. StateKey derives from secret_, so it means something only after Generate or a
 * successful Open.
 */
#include "license/ViewerKey.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "license/LicenseCrypto.h"
#include "license/LicenseFiles.h"

namespace clip::license {

namespace {

// A key file must start with these 8 bytes, or Open reports kDamaged.
constexpr char kMagic[8] = {'C', 'L', 'I', 'P', 'V', 'K', '1', '\n'};
constexpr std::string_view kMachineLabel = "clip viewer key machine";
constexpr std::string_view kStateInfo = "clip viewer state";

// The machine's key: HMAC-SHA-256 keyed by the machine ID's 16 bytes. False when the file is
// missing or is not 32 hex digits and a newline.
bool MachineKey(const std::string& path, std::span<std::uint8_t, 32> out) {
  std::ifstream in(path, std::ios::binary);
  char text[34] = {};
  in.read(text, sizeof text);
  const std::streamsize got = in.gcount();
  // Reading up to 34 bytes lets an over-long file show as got == 34 and be refused. Exactly 32 hex
  // digits pass with or without the trailing newline.
  if (got < 32 || got > 33 || (got == 33 && text[32] != '\n')) return false;
  WipedArray<16> id;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    // Only lower-case hex counts: an upper-case digit leaves v at -1 and fails the read.
    if (v < 0) return false;
    // Even positions fill the high nibble and odd positions the low one: "a3" gives 0xa0 and then
    // 0xa3 in id[0].
    id.data()[i / 2] = static_cast<std::uint8_t>(id.data()[i / 2] | (v << (i % 2 ? 0 : 4)));
  }
  // The hex text is wiped here; the decoded bytes are wiped by WipedArray's destructor on return.
  OPENSSL_cleanse(text, sizeof text);
  return LicenseCrypto::Hmac(
      id.span(),
      {reinterpret_cast<const std::uint8_t*>(kMachineLabel.data()), kMachineLabel.size()}, out);
}

}  // namespace

bool ViewerKey::Generate() {
  return LicenseCrypto::Random(secret_.span()) &&
         LicenseCrypto::X25519Public(secret_.span(), public_key_);
}

std::string ViewerKey::Seal(const std::string& machine_id_path) const {
  SecretKey machine;
  std::uint8_t file[kFileSize];
  // Layout: magic at 0..7, public key at 8..39, nonce at 40..51, then the 32-byte private key and
  // its 16-byte tag at 52..99. The first 40 bytes are the associated data.
  std::memcpy(file, kMagic, 8);
  std::memcpy(file + 8, public_key_.data(), 32);
  // A fresh random nonce is drawn for each seal. Any failure, including a missing machine ID,
  // yields the empty string.
  if (!MachineKey(machine_id_path, machine.span()) ||
      !LicenseCrypto::Random(std::span<std::uint8_t>(file + 40, 12)) ||
      !LicenseCrypto::Seal(machine.span(), std::span<const std::uint8_t, 12>(file + 40, 12),
                           std::span<const std::uint8_t>(file, 40), secret_.span(),
                           std::span<std::uint8_t>(file + 52, 48))) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(file), kFileSize);
}

ViewerKey::Result ViewerKey::Open(std::string_view file, const std::string& machine_id_path) {
  // Size and magic are checked before the machine ID is read, so a wrong file is kDamaged even on
  // a machine without an ID.
  if (file.size() != kFileSize || std::memcmp(file.data(), kMagic, 8) != 0) return Result::kDamaged;
  SecretKey machine;
  if (!MachineKey(machine_id_path, machine.span())) return Result::kNoMachineId;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::array<std::uint8_t, 32> public_key{};
  std::memcpy(public_key.data(), bytes + 8, 32);
  std::uint8_t derived[32];
  // The public key is sealed as associated data, so a failed tag means another machine (or a
  // damaged file, which no reader can tell apart from it).
  if (!LicenseCrypto::Open(machine.span(), std::span<const std::uint8_t, 12>(bytes + 40, 12),
                           std::span<const std::uint8_t>(bytes, 40),
                           std::span<const std::uint8_t>(bytes + 52, 48), secret_.span())) {
    return Result::kOtherMachine;
  }
  // A tag that holds could still carry a secret whose public key differs from bytes 8..39. The
  // pair is recomputed, and the decrypted secret is wiped on mismatch.
  if (!LicenseCrypto::X25519Public(secret_.span(), derived) ||
      std::memcmp(derived, public_key.data(), 32) != 0) {
    OPENSSL_cleanse(secret_.data(), 32);
    return Result::kDamaged;
  }
  // public_key_ is set only after the pair is proven to match.
  public_key_ = public_key;
  return Result::kOk;
}

ViewerKey::Result ViewerKey::LoadOrCreate(const std::string& key_path,
                                          const std::string& machine_id_path) {
  // Any existing file, readable or not, goes to Open and is never overwritten; only a missing file
  // leads to a new key.
  if (::access(key_path.c_str(), F_OK) == 0) {
    const auto file = LicenseFiles::Read(key_path, kFileSize);
    return file ? Open(*file, machine_id_path) : Result::kDamaged;
  }
  if (!Generate()) return Result::kIoFailed;
  const std::string file = Seal(machine_id_path);
  // Seal also returns empty on a random or AEAD failure, and all of these are reported here as
  // kNoMachineId.
  if (file.empty()) return Result::kNoMachineId;
  return LicenseFiles::WritePrivate(key_path, file) ? Result::kOk : Result::kIoFailed;
}

// The MAC key is bound to the private key, so a state file authenticated under one viewer key does
// not verify under another.
bool ViewerKey::StateKey(std::span<std::uint8_t, 32> out) const {
  return LicenseCrypto::Hkdf(secret_.span(), {}, kStateInfo, out);
}

}  // namespace clip::license
