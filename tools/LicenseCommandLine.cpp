/*
 * Wires the keyring, machine-code and licence commands into a CLI11 app and runs the one that was
 * parsed. Add registers subcommands whose options write straight into this object's fields, so Run
 * only makes sense after the app has parsed. Run tests each subcommand's parsed() flag, checks
 * option combinations for issue, and hands the work to a LicenseCommands built for that command.
 * PrepareCourseSeal gives the seal command the same keyring access.
 */
#include "tools/LicenseCommandLine.h"

#include <array>
#include <iostream>

#include "tools/InterruptSignal.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

namespace {

// Exit status for options that parse but do not fit together, kept apart from the 1 that
// LicenseCommands returns when a command itself fails.
constexpr int kUsageError = 2;

// Shared by init and issue so both spell the option and its help alike; the path lands in the
// field the caller passes.
void AddKeyringPasswordFile(CLI::App* command, std::string& file) {
  command->add_option("--password-file", file,
                      "Read the keyring's password from the first line of FILE instead of "
                      "asking on the terminal");
}

// Its address is handed to each PasswordPrompt, so the prompt can look at the interrupt flag.
bool Interrupted() {
  return InterruptSignal::Requested();
}

// The lambda captures the file and name by value because the LicenseCommands keeps it after this
// returns; each call builds a fresh PasswordPrompt from them.
LicenseCommands Commands(const std::string& password_file, const std::string& name) {
  return LicenseCommands(std::cout, std::cerr, [password_file, name](bool confirm) {
    PasswordPrompt prompt(password_file, std::cerr, name, &Interrupted);
    return prompt.Get(confirm);
  });
}

}  // namespace

void LicenseCommandLine::Add(CLI::App& app) {
  seller_ = app.add_subcommand("seller", "The seller's signing key and course keys (the keyring).");
  // require_subcommand(1) makes a bare `seller` a parse error, so Run never sees seller_ parsed
  // without a child.
  seller_->require_subcommand(1);
  seller_init_ = seller_->add_subcommand(
      "init", "Make the seller's keyring, sealed under a password asked twice.");
  AddKeyringPasswordFile(seller_init_, seller_password_file_);
  seller_show_ = seller_->add_subcommand("show", "Print the seller ID and public key.");
  seller_export_ =
      seller_->add_subcommand("export", "Copy the keyring, still sealed, to FILE as a backup.");
  seller_export_->add_option("FILE", export_path_, "The backup to write")->required();

  machine_code_ = app.add_subcommand(
      "machine-code", "Print this machine's 机器码, to send to a seller for a licence.");

  license_ =
      app.add_subcommand("license", "Issue licences for a course; find whom one was issued to.");
  license_->require_subcommand(1);
  issue_ = license_->add_subcommand(
      "issue", "Issue a licence for one buyer (--to, --label) or for each row of --csv.");
  issue_->add_option("--course", course_, "The course's name, as sealed")->required();
  issue_->add_option("--to", request_.code, "The buyer's 机器码");
  issue_->add_option("--label", request_.label, "Whom it is for, in your words");
  issue_->add_option("--from", request_.from, "Plays from this day on (YYYY-MM-DD)");
  issue_->add_option("--until", request_.until, "Plays until the end of this day (YYYY-MM-DD)");
  issue_->add_option("--days", request_.days, "Plays for N days after its first play");
  issue_->add_option("--plays", request_.plays, "Allows N openings of a lesson");
  issue_->add_option("--mark", request_.mark,
                     "How the buyer's label and code are drawn over the picture: "
                     "opacity=15..80 (percent, default 40), size=3..12 (percent of the "
                     "picture's height, default 5), interval=2..15 (seconds in one place, "
                     "default 6), e.g. opacity=30,size=4");
  issue_->add_option("-o,--output", output_,
                     "The licence file (with --csv: the folder) to write (default: "
                     "<serial>.license here)");
  // The CSV columns are in a different order from the options: until comes third and from last,
  // and IssueBatch maps them back.
  issue_->add_option("--csv", csv_,
                     "Issue one licence per row: 机器码,label[,until[,days[,plays[,from]]]]");
  AddKeyringPasswordFile(issue_, issue_password_file_);
  who_ = license_->add_subcommand(
      "who",
      "Name the buyer of a licence from its code, as the mark over a lesson shows it "
      "(? for a symbol not read; a mistyped code lists the licences it may be).");
  who_->add_option("CODE", who_code_, "The licence's code")->required();
}

// The password source is named "seal" here; the key is moved into command, so nothing here holds
// it once this returns true.
bool LicenseCommandLine::PrepareCourseSeal(const std::string& course,
                                           const std::string& password_file, SealCommand& command) {
  container::SecretBytes key;
  std::array<std::uint8_t, 32> seller{};
  if (!Commands(password_file, "seal").CourseKey(course, &key, &seller)) return false;
  command.SetCourse(course, std::move(key), seller);
  return true;
}

// Only one subcommand chain is parsed per run, so the first parsed() match decides; seller_ and
// license_ need no test of their own, since each requires a child. nullopt lets the caller try its
// other commands.
std::optional<int> LicenseCommandLine::Run() {
  if (seller_init_->parsed()) return Commands(seller_password_file_, "seller init").SellerInit();
  // These pass an empty password file because their LicenseCommands methods never call the
  // password source.
  if (seller_show_->parsed()) return Commands({}, "seller show").SellerShow();
  if (seller_export_->parsed()) return Commands({}, "seller export").SellerExport(export_path_);
  if (machine_code_->parsed()) return Commands({}, "machine-code").MachineCode();
  if (who_->parsed()) return Commands({}, "license who").Who(who_code_);
  if (issue_->parsed()) {
    // Signal handlers are installed only for issue; from here on Ctrl-C sets the flag that the
    // password prompt looks at.
    InterruptSignal::Install();
    LicenseCommands commands = Commands(issue_password_file_, "license issue");
    // With --csv every buyer and right comes from the rows, so any such option alongside it is
    // refused; --mark is the exception and applies to every row.
    if (!csv_.empty()) {
      if (!request_.code.empty() || !request_.label.empty() || !request_.until.empty() ||
          !request_.from.empty() || !request_.days.empty() || !request_.plays.empty()) {
        std::cerr << "cliptool: license issue: --csv takes the buyers and their rights from "
                     "its rows, not from options\n";
        return kUsageError;
      }
      return commands.IssueBatch(course_, csv_, output_, request_.mark);
    }
    if (request_.code.empty() || request_.label.empty()) {
      std::cerr << "cliptool: license issue: --to and --label are needed (or --csv)\n";
      return kUsageError;
    }
    return commands.Issue(course_, request_, output_);
  }
  return std::nullopt;
}

}  // namespace clip::tool
