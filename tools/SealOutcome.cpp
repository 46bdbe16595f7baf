/*
 * Builds the one report line the seal command prints for each file. Outcome turns a job status
 * into an English phrase, naming the target where it matters. SealOutcomeLine puts the source path
 * in front, adds any known reason, and ends with the status as its integer value.
 */
#include "tools/SealOutcome.h"

#include "encrypter/EncryptionJob.h"

namespace clip::tool {

using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;

namespace {

std::string Outcome(EncryptStatus status, const std::string& target) {
  switch (status) {
    case EncryptStatus::kSuccess:
      return "sealed into " + target;
    case EncryptStatus::kOpenSourceFailed:
      return "cannot open the source file";
    case EncryptStatus::kCreateTargetFailed:
      return "cannot create " + target;
    case EncryptStatus::kReadFailed:
      return "reading the source file failed, nothing kept";
    case EncryptStatus::kWriteFailed:
      return "writing " + target + " failed, nothing kept";
    case EncryptStatus::kEncodeFailed:
      return "encrypting failed, nothing kept";
    case EncryptStatus::kAlreadyProtected:
      return "already protected, skipped";
    case EncryptStatus::kRunning:
      return "still running";
    case EncryptStatus::kCancelled:
      return "cancelled, nothing kept";
    case EncryptStatus::kUpToDate:
      return target + " is newer than the source, skipped";
  }
  // Reached only by a status value that none of the cases above matches.
  return "ended in an unknown way";
}

}  // namespace

std::string SealOutcomeLine(const std::string& path, EncryptStatus status,
                            const std::string& reason, const std::string& target) {
  // An empty target falls back to the job's own default path beside the source, so callers that
  // seal in place need not work it out.
  std::string line =
      path + ": " + Outcome(status, target.empty() ? EncryptionJob::TargetPathFor(path) : target);
  if (!reason.empty()) line += ": " + reason;
  // The status number comes from a plain cast of the enum, so it changes if the enumerators are
  // reordered.
  return line + " (status " + std::to_string(static_cast<int>(status)) + ")";
}

}  // namespace clip::tool
