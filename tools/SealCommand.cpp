#include "tools/SealCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "encrypter/EncryptionJob.h"
#include "encrypter/ProtectedFileCheck.h"
#include "player/course/CourseList.h"
#include "tools/ProgressBar.h"
#include "tools/SealOutcome.h"
#include "tools/SealTargets.h"

namespace clip::tool {

using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;

namespace {

// True when target is there and was written after source was last changed.
bool IsUpToDate(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_regular_file(target, error)) return false;
  const fs::file_time_type written = fs::last_write_time(target, error);
  if (error) return false;
  const fs::file_time_type changed = fs::last_write_time(source, error);
  return !error && written > changed;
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
    const std::string target = TargetFor(item.path, item.relative);
    if (!item.problem.empty()) {
      Report(item.path, target, EncryptStatus::kOpenSourceFailed, item.problem);
      all_sealed = false;
      continue;
    }
    // Skipped files are no failure: sealing a course again seals only what changed.
    if (encrypt::IsProtectedFile(item.path)) {
      Report(item.path, target, EncryptStatus::kAlreadyProtected);
      continue;
    }
    if (!force_ && IsUpToDate(item.path, target)) {
      Report(item.path, target, EncryptStatus::kUpToDate);
      continue;
    }
    const EncryptStatus status = SealFile(item.path, target);
    Report(item.path, target, status);
    if (status != EncryptStatus::kSuccess) all_sealed = false;
    if (status == EncryptStatus::kCancelled) {
      // The cancelled file counts: nothing of it was kept.
      ReportInterrupted(items.size() - i);
      return 1;
    }
  }
  // Every folder sealed gets its course file where its copies went, listing the copies there,
  // including those sealed before: one address then opens the whole course.
  std::set<std::string> course_folders;
  for (const std::string& path : paths) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) continue;
    const std::string folder = output_folder_.empty() ? path : output_folder_;
    if (course_folders.insert(folder).second && !WriteCourseFile(folder)) all_sealed = false;
  }
  return all_sealed ? 0 : 1;
}

bool SealCommand::WriteCourseFile(const std::string& folder) {
  const std::filesystem::path target =
      std::filesystem::path(folder) / course::CourseList::kFileName;
  std::size_t lessons = 0;
  if (!course::CourseList::WriteBeside(folder, &lessons)) {
    err_ << "cliptool: seal: cannot write the course file " << target.string() << '\n';
    return false;
  }
  if (lessons > 0) {
    err_ << "cliptool: seal: " << target.string() << " lists " << lessons
         << (lessons == 1 ? " lesson" : " lessons") << '\n';
  }
  return true;
}

std::string SealCommand::TargetFor(const std::string& path, const std::string& relative) const {
  if (output_folder_.empty()) return EncryptionJob::TargetPathFor(path);
  namespace fs = std::filesystem;
  const fs::path target = fs::path(output_folder_) / (relative + ".frmv");
  // A folder that cannot be made shows as the target that cannot be created.
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  return target.string();
}

EncryptStatus SealCommand::SealFile(const std::string& path, const std::string& target) {
  EncryptionJob job;
  job.SetSourcePath(path);
  job.SetTargetPath(target);
  if (!password_.empty()) job.SetPassword(password_.Copy());
  if (!course_.empty()) job.SetCourse(course_, course_key_.Copy(), seller_);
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

void SealCommand::Report(const std::string& path, const std::string& target, EncryptStatus status,
                         std::string reason) {
  if (reason.empty() && status == EncryptStatus::kOpenSourceFailed) reason = WhySourceFails(path);
  if (reason.empty() && status == EncryptStatus::kCreateTargetFailed) {
    reason = WhyTargetFails(target);
  }
  out_ << SealOutcomeLine(path, status, reason, target) << std::endl;
}

}  // namespace clip::tool
