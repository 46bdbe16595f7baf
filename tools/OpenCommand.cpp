#include "tools/OpenCommand.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "container/SealedKey.h"
#include "encrypter/FileDecrypter.h"
#include "encrypter/SealedFileDecrypter.h"
#include "tools/FileProbe.h"
#include "tools/PlainFileName.h"

namespace clip::tool {

using clip::encrypt::FileDecrypter;
using clip::encrypt::SealedFileDecrypter;

OpenCommand::OpenCommand(std::ostream& out, std::ostream& err, InterruptWait interrupted)
    : out_(out), err_(err), interrupted_(std::move(interrupted)) {}

int OpenCommand::Fail(const std::string& source, const std::string& reason) {
  err_ << "cliptool: open: " << source << ": " << reason << std::endl;
  return 1;
}

int OpenCommand::RunSealed(const std::string& source, const std::string& given_target) {
  if (prompt_ == nullptr)
    return Fail(source, "password-protected, and no password can be asked for");
  container::SealedKey key;
  // The prompt has said why.
  if (prompt_->Unlock(source, &key) != container::SealedResult::kOk) return 1;
  std::string target = given_target;
  if (target.empty()) {
    // Only the password shows what the file holds, and so the extension its plain copy takes.
    const FileProbe opened =
        FileProbe::Examine(source, std::make_shared<const container::SealedKey>(key.Copy()));
    target = PlainFileName(source, opened.media);
    if (const std::string why = CheckTarget(source, target, false); !why.empty()) {
      return Fail(source, why);
    }
  }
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

std::string OpenCommand::CheckTarget(const std::string& source, const std::string& target,
                                     bool replace) {
  // The decrypt command puts its output in the target's place: the source itself would
  // be replaced by its plain copy.
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(source, target, error)) return "the output " + target + " is the file itself";
  const fs::file_status target_status = fs::status(target, error);
  if (fs::is_directory(target_status)) return "a folder named " + target + " is in the way";
  // The decrypt command puts a new file in place of whatever has the target's name: a
  // device or a pipe given as output (say /dev/stdout) would be replaced, not written to.
  if (fs::exists(target_status) && !fs::is_regular_file(target_status)) {
    return target + " is not a regular file (cliptool cat writes to pipes)";
  }
  // The name chosen by default is often the original media's, which may still lie beside
  // its sealed copy: only a name the user gave replaces a file.
  if (!replace && fs::exists(fs::symlink_status(target, error))) {
    return target + " is there already; name the output with -o to replace it";
  }
  const fs::path folder = fs::path(target).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    return "the folder " + folder.string() + " does not exist";
  }
  return {};
}

int OpenCommand::Run(const std::string& source, const std::string& given_target) {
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
  const bool named = !given_target.empty();
  // A sealed file's default name waits for its password; a name given is checked now.
  if (file.is_sealed && !named) return RunSealed(source, given_target);
  const std::string target = named ? given_target : PlainFileName(source, file.media);
  if (const std::string why = CheckTarget(source, target, named); !why.empty()) {
    return Fail(source, why);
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
