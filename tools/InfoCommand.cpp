/*
 * Runs info over each path in order. A course file is listed as its lessons. Any other path is
 * first examined without a key; when it proves licensed or password-sealed and a prompt is set, it
 * is examined again with the key the prompt unlocks. Text blocks are printed as each file
 * finishes, but the JSON array is printed once, after the loop, from the collected reports. Any
 * path that fails makes the exit status 1.
 */
#include "tools/InfoCommand.h"

#include <memory>

#include "container/SealedKey.h"
#include "player/course/CourseList.h"
#include "remote/WholeFile.h"
#include "tools/FileProbe.h"
#include "tools/InfoReport.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

int InfoCommand::Run(const std::vector<std::string>& files, bool json) {
  std::vector<FileProbe> reports;
  reports.reserve(files.size());
  bool all_read = true;
  for (const std::string& path : files) {
    // Course files never join reports, so JSON output has no entry for them; ListCourse refuses
    // JSON mode and the path counts as failed.
    if (course::CourseList::IsCourseFileName(path)) {
      if (!ListCourse(path, json)) all_read = false;
      continue;
    }
    FileProbe report = FileProbe::Examine(path);
    if (report.course && prompt_ != nullptr && prompt_->has_license_file()) {
      // Looked at, not played: the licence opens it without counting a play.
      auto key = std::make_shared<container::SealedKey>();
      // On success the keyed probe replaces the keyless one, so media kind and keyframes come from
      // decrypted bytes; on failure the header-only report stays.
      if (prompt_->UnlockCompanion(path, key.get()) == container::SealedResult::kOk) {
        report = FileProbe::Examine(path, std::move(key));
      }
      // Set only after the re-examination above, which replaces the whole report and would drop
      // them; an empty refusal means the licence opens the file.
      if (!prompt_->license_rights().empty()) report.license_rights = prompt_->license_rights();
      report.license_refusal = prompt_->license_refusal();
    } else if (report.is_sealed && prompt_ != nullptr && report.work_factor_log2) {
      // A wrong password still leaves the header's numbers to show; the prompt said why.
      auto key = std::make_shared<container::SealedKey>();
      if (prompt_->Unlock(path, key.get()) == container::SealedResult::kOk) {
        report = FileProbe::Examine(path, std::move(key));
      }
    }
    // Unreadable files are still pushed, so the JSON array shows them as error objects.
    if (!report.error.empty()) {
      all_read = false;
      err_ << "cliptool: info: " << path << ": " << report.error << '\n';
    } else if (!json) {
      out_ << InfoReport::Text(report);
    }
    reports.push_back(std::move(report));
  }
  if (json) out_ << InfoReport::Json(reports);
  out_.flush();
  return all_read ? 0 : 1;
}

bool InfoCommand::ListCourse(const std::string& path, bool json) {
  using course::CourseList;
  std::string text;
  std::string error;
  std::vector<CourseList::Lesson> lessons;
  if (!remote::WholeFile::Read(path, CourseList::kMaxBytes, &text, &error) ||
      !CourseList::Read(text, &lessons, &error)) {
    err_ << "cliptool: info: " << path << ": " << error << '\n';
    return false;
  }
  if (json) {
    err_ << "cliptool: info: " << path << ": a course file is listed as text only\n";
    return false;
  }
  // One lesson reads "a course of 1 lesson".
  out_ << path << ": a course of " << lessons.size()
       << (lessons.size() == 1 ? " lesson\n" : " lessons\n");
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    // Numbered from 1; the second line is where the lesson is, resolved against the course file's
    // path.
    out_ << "  " << (i + 1) << ". " << lessons[i].name << '\n'
         << "     " << CourseList::Resolve(path, lessons[i].name) << '\n';
    for (const std::string& subtitle : lessons[i].subtitles) {
      out_ << "     subtitle " << subtitle << '\n';
    }
  }
  return true;
}

}  // namespace clip::tool
