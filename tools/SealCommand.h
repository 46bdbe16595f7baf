#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "container/SecretBytes.h"
#include "encrypter/EncryptStatus.h"
#include "tools/InterruptSignal.h"

namespace clip::tool {

// `cliptool seal PATH...`: seals every file with the encrypter's own job, one report line
// per file, a progress bar while a file is sealed when out is a terminal. A file that is
// protected already, or whose sealed copy is newer than it, is skipped without failing the
// batch. Each folder named gets a course file beside its sealed copies. An interruption
// cancels the running job (the job removes its partial target) and ends the batch.
class SealCommand {
 public:
  // How often the running job is looked at: often enough that a batch of small files
  // does not wait on the clock (the encrypter's dialog looks every 100 ms).
  static constexpr int kPollMs = 20;

  // Report lines (and the bar, when show_progress) go to out, messages to err;
  // interrupted is asked while a job runs.
  SealCommand(std::ostream& out, std::ostream& err, bool show_progress, InterruptWait interrupted);

  // Seals every file with this password (version 2) rather than in version 1.
  void SetPassword(container::SecretBytes password) { password_ = std::move(password); }
  // Seals for licensed playback under course_key (32 bytes) instead of a password.
  void SetCourse(std::string course, container::SecretBytes course_key,
                 const std::array<std::uint8_t, 32>& seller) {
    course_ = std::move(course);
    course_key_ = std::move(course_key);
    seller_ = seller;
  }
  // Writes the sealed copies into folder (made when missing), under the names the files have
  // below the folders named, rather than beside each file.
  void SetOutputFolder(std::string folder) { output_folder_ = std::move(folder); }
  // Seals again files whose sealed copy is newer than they are.
  void SetForce(bool force) { force_ = force; }
  // Seals the files that paths stand for; 0 when every one was sealed or skipped, 1 otherwise.
  int Run(const std::vector<std::string>& paths, bool recursive);

 private:
  // Runs the job on one file and returns its final status.
  encrypt::EncryptStatus SealFile(const std::string& path, const std::string& target);
  // Where the sealed copy of item goes.
  std::string TargetFor(const std::string& path, const std::string& relative) const;
  // The line for path, with the system's reason for a failure where one can be found.
  void Report(const std::string& path, const std::string& target, encrypt::EncryptStatus status,
              std::string reason = {});
  // Writes the course file of the sealed lessons in folder (none when it holds no sealed
  // lesson); false, said on err, when it cannot be written.
  bool WriteCourseFile(const std::string& folder);
  // Tells on err how many files an interruption left unsealed.
  void ReportInterrupted(std::size_t unsealed);

  std::ostream& out_;
  std::ostream& err_;
  bool show_progress_;
  InterruptWait interrupted_;
  container::SecretBytes password_;
  std::string course_;
  container::SecretBytes course_key_;
  std::array<std::uint8_t, 32> seller_{};
  std::string output_folder_;
  bool force_ = false;
};

}  // namespace clip::tool
