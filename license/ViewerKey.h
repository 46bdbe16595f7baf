#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "license/WipedArray.h"

namespace clip::license {

// The viewer's X25519 key pair for this user on this machine. Its file holds the private key
// sealed (ChaCha20-Poly1305) under a key only this machine gives: HMAC-SHA-256 keyed by the
// 128-bit machine ID of /etc/machine-id over a label of ours, as systemd derives
// application-specific machine IDs. The file copied to another machine opens nothing.
class ViewerKey {
 public:
  // Where the machine ID lives on every systemd (and most other) Linux systems.
  static constexpr const char* kMachineIdPath = "/etc/machine-id";
  // Bytes of the key file: magic 8, public key 32, nonce 12, sealed private key 32 + tag 16.
  static constexpr std::size_t kFileSize = 100;

  // Why a key file did not load.
  enum class Result : std::uint8_t { kOk, kNoMachineId, kOtherMachine, kDamaged, kIoFailed };

  ViewerKey() = default;
  ViewerKey(const ViewerKey&) = delete;
  ViewerKey& operator=(const ViewerKey&) = delete;

  // A new random key pair; false when the random generator or X25519 fails.
  bool Generate();
  // The key file's bytes, sealed under the machine key of machine_id_path; empty on failure.
  std::string Seal(const std::string& machine_id_path) const;
  // Loads a key file sealed on this machine.
  Result Open(std::string_view file, const std::string& machine_id_path);

  // Loads the key file at key_path, or, when there is none, makes a key and writes its file
  // (mode 0600). A file that exists but does not open is never replaced.
  Result LoadOrCreate(const std::string& key_path, const std::string& machine_id_path);

  // The public key: the 机器码's content.
  std::span<const std::uint8_t, 32> public_key() const { return public_key_; }
  // The private key, for unwrapping course keys and keying the state file.
  std::span<const std::uint8_t, 32> secret() const { return secret_.span(); }
  // The key the viewer's state file is authenticated with.
  bool StateKey(std::span<std::uint8_t, 32> out) const;

 private:
  std::array<std::uint8_t, 32> public_key_{};
  SecretKey secret_;
};

}  // namespace clip::license
