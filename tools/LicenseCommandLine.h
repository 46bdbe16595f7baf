#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "tools/LicenseCommands.h"
#include "tools/SealCommand.h"

namespace clip::tool {

// The licence commands on cliptool's command line: `seller init|show|export FILE`,
// `machine-code`, `license issue` and `license who`.
class LicenseCommandLine {
 public:
  // Adds the commands to app.
  void Add(CLI::App& app);
  // Runs the command parsed, if it is one of these; its exit status.
  std::optional<int> Run();
  // Gives command the key of course from the seller's keyring (made when the course is new),
  // the keyring's password read from password_file or the terminal; false, with the message
  // said, when there is none.
  static bool PrepareCourseSeal(const std::string& course, const std::string& password_file,
                                SealCommand& command);

 private:
  CLI::App* seller_ = nullptr;
  CLI::App* seller_init_ = nullptr;
  CLI::App* seller_show_ = nullptr;
  CLI::App* seller_export_ = nullptr;
  std::string export_path_;
  std::string seller_password_file_;
  CLI::App* machine_code_ = nullptr;
  CLI::App* license_ = nullptr;
  CLI::App* issue_ = nullptr;
  std::string course_;
  LicenseCommands::Request request_;
  std::string output_;
  std::string csv_;
  std::string issue_password_file_;
  CLI::App* who_ = nullptr;
  std::string who_code_;
};

}  // namespace clip::tool
