#include "tools/OpenCommand.h"

#include <filesystem>
#include <utility>

#include "container/SealedKey.h"
#include "encrypter/FileDecrypter.h"
#include "encrypter/SealedFileDecrypter.h"
#include "tools/FileProbe.h"

namespace clip::tool {

using clip::encrypt::FileDecrypter;
using clip::encrypt::SealedFileDecrypter;

OpenCommand::OpenCommand(std::ostream& out, std::ostream& err, InterruptWait interrupted)
    : out_(out), err_(err), interrupted_(std::move(interrupted)) {}

int OpenCommand::Fail(const std::string& source, const std::string& reason) {
  err_ << "cliptool: open: " << source << ": " << reason << std::endl;
  return 1;
}

int OpenCommand::RunSealed(const std::string& source, const std::string& target) {
  if (prompt_ == nullptr)
    return Fail(source, "password-protected, and no password can be asked for");
  container::SealedKey key;
  // The prompt has said why.
  if (prompt_->Unlock(source, &key) != container::SealedResult::kOk) return 1;
  SealedFileDecrypter decrypter;
  decrypter.SetStopRequested([this] { return interrupted_(std::chrono::milliseconds(0)); });
  const container::SealedResult result = decrypter.DecryptFile(source, target, key);
  if (result == container::SealedResult::kOk) {
    out_ << source << ": opened into " << target << std::endl;
    return 0;
  }
  if (decrypter.stopped()) return Fail(source, "interrupted, " + target + " not written");
  return Fail(source, container::SealedResultText(result, decrypter.damaged_offset()) + "; " +
                          target + " not written");
}

int OpenCommand::Run(const std::string& source, const std::string& given_target) {
  const std::string target =
      given_target.empty() ? FileDecrypter::TargetPathFor(source) : given_target;

  // Judged first, so that a plain or damaged file leaves no empty target behind.
  const FileProbe file = FileProbe::Examine(source);
  if (!file.error.empty()) return Fail(source, file.error);
  // The encrypter writes an empty protected file for an empty source; it opens to nothing.
  if (file.file_size > 0 && !file.is_protected) return Fail(source, "not a protected file");
  if (file.unknown_version) {
    return Fail(source, "protected with container version " + std::to_string(file.version) +
                            ", which this program cannot read");
  }
  if (file.is_protected && !file.is_sealed && !file.head_decrypts) {
    return Fail(source, "its head does not decrypt (damaged, forged or sealed with another key)");
  }
  // The decrypt command puts its output in the target's place: the source itself would
  // be replaced by its plain copy.
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(source, target, error)) {
    return Fail(source, "the output " + target + " is the file itself");
  }
  const fs::file_status target_status = fs::status(target, error);
  if (fs::is_directory(target_status)) {
    return Fail(source, "a folder named " + target + " is in the way");
  }
  // The decrypt command puts a new file in place of whatever has the target's name: a
  // device or a pipe given as output (say /dev/stdout) would be replaced, not written to.
  if (fs::exists(target_status) && !fs::is_regular_file(target_status)) {
    return Fail(source, target + " is not a regular file (cliptool cat writes to pipes)");
  }
  const fs::path folder = fs::path(target).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    return Fail(source, "the folder " + folder.string() + " does not exist");
  }

  if (file.is_sealed) return RunSealed(source, target);

  FileDecrypter decrypter;
  // Ctrl-C stops the decryption at its next chunk, or before the output takes the target's
  // name; a failure leaves a file of that name from before as it was.
  decrypter.SetStopRequested([this] { return interrupted_(std::chrono::milliseconds(0)); });
  if (!decrypter.DecryptFile(source, target)) {
    return Fail(source, interrupted_(std::chrono::milliseconds(0))
                            ? "interrupted, " + target + " not written"
                            : "decrypting into " + target + " failed, nothing written");
  }
  out_ << source << ": opened into " << target << std::endl;
  return 0;
}

}  // namespace clip::tool
