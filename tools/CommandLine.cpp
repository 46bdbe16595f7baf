/*
 * Builds cliptool's command line with CLI11. The constructor registers five subcommands and the
 * licence commands, binding each option to a member. Run refuses an unknown first word, parses,
 * and dispatches to the handler of the first subcommand parsed. Each handler builds its command
 * object and a PasswordPrompt, then runs the command. Byte counts and ports are held as text,
 * checked by the Decimal validator during parsing and converted again with ParseDecimalArgument
 * when the command runs.
 */
#include "tools/CommandLine.h"

#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>

#include "ClipVersion.h"
#include "desktop/ExeDirectory.h"
#include "player/http/open_first_server.h"
#include "tools/CatCommand.h"
#include "tools/DecimalArgument.h"
#include "tools/InfoCommand.h"
#include "tools/InterruptSignal.h"
#include "tools/OpenCommand.h"
#include "tools/PageRoot.h"
#include "tools/PasswordPrompt.h"
#include "tools/SealCommand.h"
#include "tools/ServeCommand.h"

namespace clip::tool {

namespace {

// No upper bound for --start and --length.
constexpr std::uint64_t kAnyBytes = std::numeric_limits<std::uint64_t>::max();
// The largest TCP port number.
constexpr std::uint64_t kLargestPort = 65535;

// A CLI11 check for a decimal number of at most max.
CLI::Validator Decimal(std::uint64_t max, const std::string& name) {
  // CLI11 takes an empty string as acceptance and any other string as the message to show.
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        if (ParseDecimalArgument(text, max)) return {};
        return "expects a decimal number from 0 to " + std::to_string(max) + ", not " + text;
      },
      name);
}

// The password itself is never an argument: any user can read a command line.
// A licensed file opens with a licence for this machine, named here.
void AddLicenseFile(CLI::App* command, std::string& file) {
  // Open, info, cat and serve all bind to the same license_file_; only one subcommand is parsed
  // per run.
  command->add_option("--license", file,
                      "Open files sealed for licensed playback with the licence in FILE");
}

void AddPasswordFile(CLI::App* command, std::string& file) {
  command->add_option("--password-file", file,
                      "Read the password of password-protected files from the first line of "
                      "FILE instead of asking on the terminal");
}

// Handed to each PasswordPrompt as a plain function that reports InterruptSignal::Requested.
bool Interrupted() {
  return InterruptSignal::Requested();
}

}  // namespace

CommandLine::CommandLine()
    : app_("cliptool: seal, open, examine, stream and serve protected video files.") {
  // Exactly one subcommand per run.
  app_.require_subcommand(1);
  app_.set_version_flag("--version", std::string("cliptool ") + kVersion,
                        "Print the version number and exit");
  AddSeal();
  AddOpen();
  AddInfo();
  AddCat();
  AddServe();
  // Registers the licence subcommands on the same app; Run hands them to license_.Run.
  license_.Add(app_);
}

void CommandLine::AddSeal() {
  seal_ = app_.add_subcommand(
      "seal",
      "Seal each file into <file>.frmv, as clipseal does; a folder stands for its "
      ".flv, .f4v and .mp4 files and its .srt and .vtt subtitles, in natural order. Each "
      "report line ends in a status: 0 sealed, 1 source unreadable, 2 target not creatable, "
      "3 read failed, 4 write failed, 5 encrypting failed, 6 already protected (skipped), "
      "8 cancelled, 9 sealed copy newer than the source (skipped) (cliptool(1)). Exit status "
      "0 when all were sealed or skipped, 1 otherwise.");
  // At least one path must be given.
  seal_->add_option("PATH", seal_paths_, "Files and folders to seal")->required();
  seal_->add_flag("-r,--recursive", seal_recursive_, "Take files from sub-folders too");
  seal_->add_option("--out", seal_out_,
                    "Write the sealed copies into this folder, under the same names");
  seal_->add_flag("--force", seal_force_, "Seal again files whose sealed copy is newer");
  seal_->add_flag("--password", seal_password_,
                  "Seal with a password (version 2), asked twice on the terminal without echo");
  seal_->add_option("--course", seal_course_,
                    "Seal for licensed playback under this course's key from the seller's "
                    "keyring (--password-file then holds the keyring's password)");
  AddPasswordFile(seal_, seal_password_file_);
}

void CommandLine::AddOpen() {
  open_ = app_.add_subcommand(
      "open", "Decrypt a protected file into plain media; a failure leaves no target behind.");
  open_->add_option("FILE", open_file_, "The protected file")->required();
  open_->add_option("-o,--output", open_target_, "The plain file to write (default: FILE.flv)");
  AddPasswordFile(open_, open_password_file_);
  AddLicenseFile(open_, license_file_);
}

void CommandLine::AddInfo() {
  info_ = app_.add_subcommand(
      "info", "Tell whether files are protected or plain, with their container numbers.");
  info_->add_option("FILE", info_files_, "Files to examine")->required();
  info_->add_flag("--json", info_json_, "Print one JSON array for scripts");
  AddPasswordFile(info_, info_password_file_);
  AddLicenseFile(info_, license_file_);
}

void CommandLine::AddCat() {
  cat_ =
      app_.add_subcommand("cat",
                          "Write the plain media (or a byte range of it) to standard output, never "
                          "to a terminal.");
  cat_->add_option("FILE", cat_file_, "A protected or plain file")->required();
  cat_->add_option("--start", cat_start_, "First media byte to write (default 0)")
      ->check(Decimal(kAnyBytes, "BYTES"));
  // The option is kept so RunCat can tell an absent --length (to the end) from a given one.
  cat_length_option_ =
      cat_->add_option("--length", cat_length_, "Number of bytes to write (default: to the end)")
          ->check(Decimal(kAnyBytes, "BYTES"));
  AddPasswordFile(cat_, cat_password_file_);
  AddLicenseFile(cat_, license_file_);
}

void CommandLine::AddServe() {
  serve_ = app_.add_subcommand(
      "serve",
      "Serve the player page and FILE on 127.0.0.1 until Ctrl-C, and print the page "
      "address for a browser.");
  serve_->add_option("FILE", serve_file_, "The file to play")->required();
  // Likewise kept: without --port the default port list is used.
  serve_port_option_ =
      serve_
          ->add_option("--port", serve_port_,
                       "Port to listen on; 0 lets the system choose (default: 881, or a free "
                       "port when 881 cannot be bound)")
          ->check(Decimal(kLargestPort, "PORT"));
  serve_->add_option("--root", serve_root_,
                     "Folder holding the page folder player/ (default: clipview's, installed in "
                     "../share/clipview or built in ../player/shell)");
  AddPasswordFile(serve_, serve_password_file_);
  AddLicenseFile(serve_, license_file_);
}

int CommandLine::Run(int argc, char** argv) {
  // CLI11 would take an unknown word for a missing command and say only that one is required.
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    // Walks every registered subcommand, both to check the word and to build the list shown.
    for (const CLI::App* command : app_.get_subcommands({})) {
      known = known || command->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::cerr << "cliptool: unknown command '" << argv[1] << "'\n"
                << "Commands: " << names << " (cliptool --help tells more)\n";
      return kUsageError;
    }
  }
  try {
    app_.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is an answer; anything else is bad usage.
    return app_.exit(e) == 0 ? 0 : kUsageError;
  }
  if (seal_->parsed()) return RunSeal();
  if (open_->parsed()) return RunOpen();
  if (info_->parsed()) return RunInfo();
  if (cat_->parsed()) return RunCat();
  if (serve_->parsed()) return RunServe();
  // The licence commands answer with a status only when one of them was parsed.
  if (const auto status = license_.Run()) return *status;
  return kUsageError;
}

int CommandLine::RunSeal() {
  // Installed before the command is built, since WaitFor is passed to it.
  InterruptSignal::Install();
  // Tells SealCommand whether standard output is a terminal.
  SealCommand command(std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1,
                      &InterruptSignal::WaitFor);
  if (!seal_course_.empty()) {
    // A course seal uses the course key, so a play password is refused as bad usage.
    if (seal_password_) {
      std::cerr << "cliptool: seal: --course seals for licences, without a play password\n";
      return kUsageError;
    }
    // The course key comes from the seller's keyring, which asks for its own password.
    if (!LicenseCommandLine::PrepareCourseSeal(seal_course_, seal_password_file_, command)) {
      return 1;
    }
  } else if (seal_password_ || !seal_password_file_.empty()) {
    PasswordPrompt prompt(seal_password_file_, std::cerr, "seal", &Interrupted);
    container::SecretBytes password = prompt.Get(/*confirm=*/true);
    if (password.empty()) return 1;
    command.SetPassword(std::move(password));
  }
  command.SetOutputFolder(seal_out_);
  command.SetForce(seal_force_);
  return command.Run(seal_paths_, seal_recursive_);
}

int CommandLine::RunOpen() {
  InterruptSignal::Install();
  OpenCommand command(std::cout, std::cerr, &InterruptSignal::WaitFor);
  // The prompt lives on the stack until command.Run returns; the command is given only its
  // address.
  PasswordPrompt prompt(open_password_file_, std::cerr, "open", &Interrupted);
  prompt.SetLicenseFile(license_file_);
  command.SetPasswordPrompt(&prompt);
  return command.Run(open_file_, open_target_);
}

int CommandLine::RunInfo() {
  InfoCommand command(std::cout, std::cerr);
  // Asked only where someone can answer: a script without a password file sees the headers.
  PasswordPrompt prompt(info_password_file_, std::cerr, "info", &Interrupted);
  prompt.SetLicenseFile(license_file_);
  // A prompt is attached only when a password file, a licence file or a terminal on standard input
  // can supply an answer.
  if (!info_password_file_.empty() || !license_file_.empty() || ::isatty(STDIN_FILENO) == 1) {
    command.SetPasswordPrompt(&prompt);
  }
  return command.Run(info_files_, info_json_);
}

int CommandLine::RunCat() {
  CatCommand command(STDOUT_FILENO, std::cerr);
  PasswordPrompt prompt(cat_password_file_, std::cerr, "cat", &Interrupted);
  prompt.SetLicenseFile(license_file_);
  command.SetPasswordPrompt(&prompt);
  std::optional<std::uint64_t> length;
  // The text passed Decimal during parsing; the optional stays empty when --length was not given.
  if (cat_length_option_->count() > 0) length = ParseDecimalArgument(cat_length_, kAnyBytes);
  return command.Run(cat_file_, *ParseDecimalArgument(cat_start_, kAnyBytes), length);
}

int CommandLine::RunServe() {
  InterruptSignal::Install();
  // A given port becomes a one-element list; otherwise http::kPlayerServerPorts is used.
  const std::vector<std::string> ports =
      serve_port_option_->count() > 0 ? std::vector<std::string>{std::to_string(
                                            *ParseDecimalArgument(serve_port_, kLargestPort))}
                                      : http::kPlayerServerPorts;
  const std::string root =
      serve_root_.empty() ? PageRoot::Find(desktop::GetExeDirectory()) : serve_root_;
  ServeCommand command(std::cout, std::cerr, &InterruptSignal::WaitFor);
  PasswordPrompt prompt(serve_password_file_, std::cerr, "serve", &Interrupted);
  prompt.SetLicenseFile(license_file_);
  command.SetPasswordPrompt(&prompt);
  return command.Run(serve_file_, ports, root);
}

}  // namespace clip::tool
