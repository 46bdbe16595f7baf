#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/SecretBytes.h"
#include "encrypter/CoursePlan.h"
#include "encrypter/EncryptStatus.h"
#include "encrypter/SellerCourseKey.h"

namespace clip::encrypt {

class EncryptionJob;

// Seals a course's files one after another by its plan, each with the encryption job on
// its worker, all under one password or all for one licensed course. The window calls Advance from
// its timer and shows the progress, and once nothing is left to seal writes the course file into
// the output folder; nothing here waits, so a test drives it without a window. A file is whole or
// absent at every moment: the job writes under a temporary name, and a cancelled job removes its
// file.
class CourseSealing {
 public:
  // What became of one file of the plan.
  struct Outcome {
    EncryptStatus status = EncryptStatus::kRunning;
    // A reason the status does not give (a name clash); empty otherwise.
    std::string reason;
  };

  // Seals plan's files from course into output with password (version 2).
  CourseSealing(std::filesystem::path course, std::filesystem::path output, CoursePlan plan,
                container::SecretBytes password);
  // Seals them for licensed playback of course_key's course instead (version 3).
  CourseSealing(std::filesystem::path course, std::filesystem::path output, CoursePlan plan,
                SellerCourseKey course_key);
  CourseSealing(const CourseSealing&) = delete;
  CourseSealing& operator=(const CourseSealing&) = delete;
  // Cancels a running job and waits for it.
  ~CourseSealing();

  // Makes the output folder and starts the first file to seal; false when the folder cannot
  // be made (nothing is sealed then). now starts the clock of TimeLeft.
  bool Begin(std::chrono::steady_clock::time_point now);
  // Takes the outcome of a file whose job has ended and starts the next; false once every
  // file has its outcome.
  bool Advance();
  // Stops the running job (its partial file removed) and seals nothing more; waits at most
  // one step of the job.
  void Cancel();

  // The plan being carried out.
  const CoursePlan& Plan() const { return plan_; }
  // The outcome of each file of the plan, in its order; kRunning while not decided.
  const std::vector<Outcome>& Outcomes() const { return outcomes_; }
  // The index of the file being sealed, or none.
  std::optional<std::size_t> Current() const;
  // Percent of the current file done, 0 ... 100.
  std::int32_t FilePercent() const;
  // Percent of all the bytes to seal done, 0 ... 100.
  std::int32_t TotalPercent() const;
  // The time still needed at the pace so far; none until the pace is known.
  std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::time_point now) const;
  // Files that ended with status.
  std::size_t CountOf(EncryptStatus status) const;
  // The one message at the end: how many sealed, skipped and failed, and each failure's file
  // and reason (UTF-8).
  std::string Summary() const;

 private:
  // Starts the job of the next file to seal, deciding the others on the way.
  void StartNext();
  // Sets the outcome of a file the plan does not seal; false for one to seal.
  bool DecideWithoutJob(std::size_t index);
  // Bytes sealed so far, the running file's in part.
  double BytesDone() const;

  std::filesystem::path course_;
  std::filesystem::path output_;
  // Whether the course file was written once nothing was left to seal; none before, and
  // none after a cancel, which leaves the course unfinished.
  std::optional<bool> course_file_written_;
  bool cancelled_ = false;
  CoursePlan plan_;
  // The password, or empty when the course key seals.
  container::SecretBytes password_;
  SellerCourseKey course_key_;
  std::vector<Outcome> outcomes_;
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t finished_bytes_ = 0;
  std::size_t next_ = 0;
  std::optional<std::size_t> current_;
  std::unique_ptr<EncryptionJob> job_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace clip::encrypt
