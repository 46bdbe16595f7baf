/*
 * Carries out the plan's kSeal items one EncryptionJob at a time: Begin starts the first, and each
 * Advance that finds the job no longer running records its status and starts the next. StartNext
 * gives every file not to seal its outcome as it passes it. Progress is counted in bytes: sizes
 * are read once at construction, a finished file adds its whole size, and the running one adds its
 * share by percent.
 */
#include "encrypter/CourseSealing.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "encrypter/EncryptMessages.h"
#include "encrypter/EncryptionJob.h"
#include "player/course/CourseList.h"

namespace clip::encrypt {

namespace fs = std::filesystem;
using Step = CoursePlan::Step;

CourseSealing::CourseSealing(fs::path course, fs::path output, CoursePlan plan,
                             container::SecretBytes password)
    : course_(std::move(course)),
      output_(std::move(output)),
      plan_(std::move(plan)),
      password_(std::move(password)),
      outcomes_(plan_.Items().size()),
      sizes_(plan_.Items().size(), 0) {
  // An unreadable size counts as 0, so that file adds nothing to the progress.
  for (std::size_t i = 0; i < plan_.Items().size(); ++i) {
    if (plan_.Items()[i].step != Step::kSeal) continue;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(course_ / plan_.Items()[i].source, error);
    sizes_[i] = error ? 0 : size;
    total_bytes_ += sizes_[i];
  }
}

CourseSealing::CourseSealing(fs::path course, fs::path output, CoursePlan plan,
                             SellerCourseKey course_key)
    : CourseSealing(std::move(course), std::move(output), std::move(plan),
                    container::SecretBytes()) {
  // Delegating leaves password_ empty; StartNext chooses course sealing by the course key being
  // non-empty.
  course_key_ = std::move(course_key);
}

CourseSealing::~CourseSealing() {
  if (job_) job_->RequestCancel();
}

bool CourseSealing::Begin(std::chrono::steady_clock::time_point now) {
  started_ = now;
  std::error_code error;
  fs::create_directories(output_, error);
  if (error || !fs::is_directory(output_, error)) return false;
  StartNext();
  return true;
}

bool CourseSealing::DecideWithoutJob(std::size_t index) {
  Outcome& outcome = outcomes_[index];
  switch (plan_.Items()[index].step) {
    case Step::kUpToDate:
      outcome.status = EncryptStatus::kUpToDate;
      return true;
    case Step::kAlreadySealed:
      outcome.status = EncryptStatus::kAlreadyProtected;
      return true;
    case Step::kClash:
      outcome.status = EncryptStatus::kCreateTargetFailed;
      outcome.reason = "与另一文件的加密文件同名（不分大小写），或输出文件夹中有同名文件夹";
      return true;
    case Step::kSeal:
      break;
  }
  return false;
}

void CourseSealing::StartNext() {
  // With both cleared first, a call that finds nothing left to seal ends with no current file,
  // which Advance reads as done.
  current_.reset();
  job_.reset();
  for (; next_ < outcomes_.size(); ++next_) {
    if (DecideWithoutJob(next_)) continue;
    const CoursePlan::Item& item = plan_.Items()[next_];
    job_ = std::make_unique<EncryptionJob>();
    job_->SetSourcePath((course_ / item.source).string());
    job_->SetTargetPath((output_ / item.target).string());
    if (course_key_.key.empty()) {
      job_->SetPassword(password_.Copy());
    } else {
      job_->SetCourse(course_key_.course, course_key_.key.Copy(), course_key_.seller);
    }
    // current_ takes this index and next_ moves past it, so the following StartNext begins after
    // this file.
    current_ = next_++;
    // Without a thread to spare the file is sealed here, and its outcome taken at once.
    if (!job_->Start()) job_->RunEncryption();
    return;
  }
}

bool CourseSealing::Advance() {
  if (current_) {
    // While the job runs Advance returns at once, so the timer can call it freely.
    if (job_->Status() == EncryptStatus::kRunning) return true;
    // Joined first: a failed job has removed its partial file once its thread has ended.
    job_->Join();
    outcomes_[*current_].status = job_->Status();
    // The whole size counts once the file has ended, whatever its outcome, so a failed file does
    // not hold TotalPercent below 100.
    finished_bytes_ += sizes_[*current_];
    StartNext();
  }
  // Nothing left to seal: the course file lists every sealed lesson in the output folder,
  // those sealed before included.
  if (!current_ && !cancelled_ && !course_file_written_) {
    // Once set, even to false, no second write is tried: the ! above tests only whether the
    // optional holds a value.
    course_file_written_ = course::CourseList::WriteBeside(output_);
  }
  return current_.has_value();
}

void CourseSealing::Cancel() {
  cancelled_ = true;
  if (current_) {
    job_->RequestCancel();
    job_->Join();
    outcomes_[*current_].status = EncryptStatus::kCancelled;
  }
  current_.reset();
  job_.reset();
  for (; next_ < outcomes_.size(); ++next_) {
    // Items still waiting keep their planned non-seal outcome; only those to seal become
    // kCancelled.
    if (!DecideWithoutJob(next_)) outcomes_[next_].status = EncryptStatus::kCancelled;
  }
}

std::optional<std::size_t> CourseSealing::Current() const {
  return current_;
}

std::int32_t CourseSealing::FilePercent() const {
  return current_ ? std::clamp(job_->Progress(), 0, 100) : 0;
}

double CourseSealing::BytesDone() const {
  double done = static_cast<double>(finished_bytes_);
  // Example: 300 bytes finished and a 200-byte file at 50% give 400.
  if (current_) done += static_cast<double>(sizes_[*current_]) * FilePercent() / 100.0;
  return done;
}

std::int32_t CourseSealing::TotalPercent() const {
  // With no bytes to seal, the total reads 0 while a file is running or left and 100 once none is.
  if (total_bytes_ == 0) return current_ || next_ < outcomes_.size() ? 0 : 100;
  return static_cast<std::int32_t>(BytesDone() * 100.0 / static_cast<double>(total_bytes_));
}

std::optional<std::chrono::seconds> CourseSealing::TimeLeft(
    std::chrono::steady_clock::time_point now) const {
  const double done = BytesDone();
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // The first moments (scrypt, the file system's cache) say little about the pace.
  if (total_bytes_ == 0 || done < static_cast<double>(total_bytes_) / 100.0 || elapsed < 1.0) {
    return std::nullopt;
  }
  // Example: 250 of 1000 bytes in 10 s leaves 10 × 750 / 250 = 30 s, rounded to the nearest second
  // below.
  const double left = elapsed * (static_cast<double>(total_bytes_) - done) / done;
  return std::chrono::seconds(static_cast<std::int64_t>(left + 0.5));
}

std::size_t CourseSealing::CountOf(EncryptStatus status) const {
  return static_cast<std::size_t>(
      std::count_if(outcomes_.begin(), outcomes_.end(),
                    [status](const Outcome& outcome) { return outcome.status == status; }));
}

std::string CourseSealing::Summary() const {
  const auto number = [](std::size_t n) { return std::to_string(n); };
  const std::size_t up_to_date = CountOf(EncryptStatus::kUpToDate);
  const std::size_t protected_already = CountOf(EncryptStatus::kAlreadyProtected);
  const std::size_t cancelled = CountOf(EncryptStatus::kCancelled);
  std::size_t failed = 0;
  std::string failures;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    const Outcome& outcome = outcomes_[i];
    // Successes, skips, cancels and undecided files are not failures; any other status counts as
    // one.
    switch (outcome.status) {
      case EncryptStatus::kSuccess:
      case EncryptStatus::kUpToDate:
      case EncryptStatus::kAlreadyProtected:
      case EncryptStatus::kCancelled:
      case EncryptStatus::kRunning:
        continue;
      default:
        break;
    }
    ++failed;
    const char* message = EncryptStatusMessage(outcome.status);
    // A set reason, such as a clash, replaces the status message; a status without a message
    // leaves the text after the name empty.
    failures += "\n" + plan_.Items()[i].source + "：" +
                (outcome.reason.empty() ? std::string(message ? message : "") : outcome.reason);
  }
  std::string text = "已加密 " + number(CountOf(EncryptStatus::kSuccess)) + " 个文件";
  text += "；跳过 " + number(up_to_date + protected_already) + " 个（已是最新 " +
          number(up_to_date) + " 个，本身已加密 " + number(protected_already) + " 个）";
  if (cancelled > 0) text += "；已取消，未加密 " + number(cancelled) + " 个";
  // Compared with false, so a course file never tried, as after a cancel, adds no note.
  if (course_file_written_ == false) {
    text += "；课程清单 " + std::string(course::CourseList::kFileName) + " 未能写入";
  }
  text += "；失败 " + number(failed) + " 个";
  return text + (failures.empty() ? "。" : "：" + failures);
}

}  // namespace clip::encrypt
