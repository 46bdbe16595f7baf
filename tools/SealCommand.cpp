#include "tools/SealCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "container/BinaryFile.h"
#include "container/ContainerCodec.h"
#include "container/SealedHeader.h"
#include "encrypter/EncryptionJob.h"
#include "tools/ProgressBar.h"
#include "tools/SealOutcome.h"
#include "tools/SealTargets.h"

namespace clip::tool {

using clip::container::BinaryFile;
using clip::container::ContainerCodec;
using clip::container::kStatusOk;
using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;

namespace {

// The job checks only sources of more than 96 media bytes for a container header, so a
// small protected file would be sealed twice. Every file is checked here first.
bool IsAlreadyProtected(const std::string& path) {
  BinaryFile file;
  if (file.Open(path, false) != kStatusOk) return false;
  std::uint8_t header[24] = {};
  std::uint32_t got = 0;
  if (file.ReadAt(header, sizeof header, &got, 0) != kStatusOk) return false;
  return ContainerCodec::IsContainerHeader(header, got) ||
         clip::container::SealedHeader::IsSealed(header, got);
}

// The job keeps no error number; opening the source again tells why it failed.
std::string WhySourceFails(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// The same for the target, without creating anything.
std::string WhyTargetFails(const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(target, error)) return "a folder of that name is in the way";
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

SealCommand::SealCommand(std::ostream& out, std::ostream& err, bool show_progress,
                         InterruptWait interrupted)
    : out_(out), err_(err), show_progress_(show_progress), interrupted_(std::move(interrupted)) {}

int SealCommand::Run(const std::vector<std::string>& paths, bool recursive) {
  const std::vector<SealTargets::Item> items = SealTargets::Collect(paths, recursive);
  if (items.empty()) {
    err_ << "cliptool: seal: no .flv, .f4v or .mp4 files to seal\n";
    return 0;
  }
  bool all_sealed = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SealTargets::Item& item = items[i];
    if (interrupted_(std::chrono::milliseconds(0))) {
      ReportInterrupted(items.size() - i);
      return 1;
    }
    if (!item.problem.empty()) {
      Report(item.path, EncryptStatus::kOpenSourceFailed, item.problem);
      all_sealed = false;
      continue;
    }
    if (IsAlreadyProtected(item.path)) {
      Report(item.path, EncryptStatus::kAlreadyProtected);
      all_sealed = false;
      continue;
    }
    const EncryptStatus status = SealFile(item.path);
    Report(item.path, status);
    if (status != EncryptStatus::kSuccess) all_sealed = false;
    if (status == EncryptStatus::kCancelled) {
      // The cancelled file counts: nothing of it was kept.
      ReportInterrupted(items.size() - i);
      return 1;
    }
  }
  return all_sealed ? 0 : 1;
}

EncryptStatus SealCommand::SealFile(const std::string& path) {
  EncryptionJob job;
  job.SetSourcePath(path);
  if (!password_.empty()) job.SetPassword(password_.Copy());
  if (!job.Start()) {
    // No thread to spare: run the job here, without a bar and without cancelling.
    job.RunEncryption();
    return job.Status();
  }
  ProgressBar bar(out_, path);
  for (;;) {
    // Drawn before the status is looked at, so that every file shows its bar at least once,
    // however soon its job ends.
    if (show_progress_) bar.Update(job.Progress());
    if (job.Status() != EncryptStatus::kRunning) break;
    if (interrupted_(std::chrono::milliseconds(kPollMs))) {
      job.RequestCancel();
      break;
    }
  }
  job.Join();
  bar.Clear();
  return job.Status();
}

void SealCommand::ReportInterrupted(std::size_t unsealed) {
  err_ << "cliptool: seal: interrupted, " << unsealed << (unsealed == 1 ? " file" : " files")
       << " left unsealed\n";
}

void SealCommand::Report(const std::string& path, EncryptStatus status, std::string reason) {
  if (reason.empty() && status == EncryptStatus::kOpenSourceFailed) reason = WhySourceFails(path);
  if (reason.empty() && status == EncryptStatus::kCreateTargetFailed) {
    reason = WhyTargetFails(EncryptionJob::TargetPathFor(path));
  }
  out_ << SealOutcomeLine(path, status, reason) << std::endl;
}

}  // namespace clip::tool
