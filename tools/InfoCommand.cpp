#include "tools/InfoCommand.h"

#include <memory>

#include "container/SealedKey.h"
#include "tools/FileProbe.h"
#include "tools/InfoReport.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

int InfoCommand::Run(const std::vector<std::string>& files, bool json) {
  std::vector<FileProbe> reports;
  reports.reserve(files.size());
  bool all_read = true;
  for (const std::string& path : files) {
    FileProbe report = FileProbe::Examine(path);
    if (report.course && prompt_ != nullptr && prompt_->has_license_file()) {
      // Looked at, not played: the licence opens it without counting a play.
      auto key = std::make_shared<container::SealedKey>();
      if (prompt_->UnlockCompanion(path, key.get()) == container::SealedResult::kOk) {
        report = FileProbe::Examine(path, std::move(key));
      }
      if (!prompt_->license_rights().empty()) report.license_rights = prompt_->license_rights();
      report.license_refusal = prompt_->license_refusal();
    } else if (report.is_sealed && prompt_ != nullptr && report.work_factor_log2) {
      // A wrong password still leaves the header's numbers to show; the prompt said why.
      auto key = std::make_shared<container::SealedKey>();
      if (prompt_->Unlock(path, key.get()) == container::SealedResult::kOk) {
        report = FileProbe::Examine(path, std::move(key));
      }
    }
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

}  // namespace clip::tool
