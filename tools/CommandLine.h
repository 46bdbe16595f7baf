#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/LicenseCommandLine.h"

namespace clip::tool {

// The cliptool command line: one subcommand each for seal, open, info, cat and serve, and
// the command object each of them runs.
class CommandLine {
 public:
  // Exit status for a command line that cannot be used as given.
  static constexpr int kUsageError = 2;

  CommandLine();

  // Parses argv and runs the subcommand it names; returns the process exit status.
  int Run(int argc, char** argv);

 private:
  void AddSeal();
  void AddOpen();
  void AddInfo();
  void AddCat();
  void AddServe();

  int RunSeal();
  int RunOpen();
  int RunInfo();
  int RunCat();
  int RunServe();

  CLI::App app_;
  // seller, machine-code and license.
  LicenseCommandLine license_;

  CLI::App* seal_ = nullptr;
  std::vector<std::string> seal_paths_;
  bool seal_recursive_ = false;
  std::string seal_out_;
  bool seal_force_ = false;
  bool seal_password_ = false;
  std::string seal_password_file_;
  std::string seal_course_;
  // The licence for licensed files, for open, info, cat and serve.
  std::string license_file_;

  CLI::App* open_ = nullptr;
  std::string open_file_;
  std::string open_target_;
  std::string open_password_file_;

  CLI::App* info_ = nullptr;
  std::vector<std::string> info_files_;
  bool info_json_ = false;
  std::string info_password_file_;

  CLI::App* cat_ = nullptr;
  std::string cat_file_;
  std::string cat_start_ = "0";
  std::string cat_length_;
  CLI::Option* cat_length_option_ = nullptr;
  std::string cat_password_file_;

  CLI::App* serve_ = nullptr;
  std::string serve_file_;
  std::string serve_port_;
  std::string serve_root_;
  CLI::Option* serve_port_option_ = nullptr;
  std::string serve_password_file_;
};

}  // namespace clip::tool
