#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "container/SecretBytes.h"
#include "license/LicenseMark.h"
#include "license/LicenseRights.h"

namespace clip::license {
class SellerKeyring;
}

namespace clip::tool {

// The seller's and the viewer's commands: `seller init|show|export`, `machine-code` and
// `license issue`, single or from a CSV file. Files come from LicenseFiles unless set; the
// keyring's password from the source given (the terminal or a password file), never from
// the command line. Data goes to out, messages to err after "cliptool: ".
class LicenseCommands {
 public:
  // Gets the keyring's password, asked twice when confirm; empty when none can be had.
  using PasswordSource = std::function<container::SecretBytes(bool confirm)>;

  // What one licence is issued with, as given on the command line or in a CSV row.
  struct Request {
    std::string code;
    std::string label;
    // YYYY-MM-DD, empty for none: plays until the end of that day (local time).
    std::string until;
    // YYYY-MM-DD, empty for none: plays from the start of that day (local time).
    std::string from;
    std::string days;
    std::string plays;
    // The mark's settings, "opacity=P,size=P,interval=S" in any order, each optional; empty
    // for the defaults.
    std::string mark;
  };

  LicenseCommands(std::ostream& out, std::ostream& err, PasswordSource password);

  // Where the keyring, the register, the viewer's key and the machine ID are.
  void SetKeyringPath(std::string path) { keyring_path_ = std::move(path); }
  void SetRegisterPath(std::string path) { register_path_ = std::move(path); }
  void SetViewerKeyPath(std::string path) { viewer_key_path_ = std::move(path); }
  void SetMachineIdPath(std::string path) { machine_id_path_ = std::move(path); }
  // scrypt's work factor for a new keyring (tests take a cheap one).
  void SetWorkFactor(std::uint8_t log_n) { log_n_ = log_n; }
  // The clock, seconds since 1970; the system's by default.
  void SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }

  // Makes a keyring; refuses to replace one. Exit status.
  int SellerInit();
  // Prints the seller ID and public key, without the password.
  int SellerShow();
  // Copies the keyring, still sealed, to path.
  int SellerExport(const std::string& path);
  // Prints this machine's 机器码, making the viewer's key on first need.
  int MachineCode();
  // Issues one licence for course to output (empty: <serial>.license here); prints its
  // serial. Every row of csv_path instead when it is given, into the folder output (empty:
  // here), each with the mark given. All rows are checked before any licence is written.
  int Issue(const std::string& course, const Request& request, const std::string& output);
  int IssueBatch(const std::string& course, const std::string& csv_path,
                 const std::string& output_folder, const std::string& mark = {});
  // Names the buyers in the register whose licence code fits typed: the one it is, or, for a
  // code mistyped or read in part, every candidate. Exit status 0 when one licence fits.
  int Who(const std::string& typed);

  // The key of course and the seller's public key, for sealing; the course gets a key when
  // it has none yet, kept in the keyring before it is used. False with a message when not.
  bool CourseKey(const std::string& course, container::SecretBytes* key,
                 std::array<std::uint8_t, 32>* seller);

  // The rights a request asks for, or a message saying what is wrong in it.
  static std::optional<license::LicenseRights> ParseRights(const Request& request,
                                                           std::string* error);
  // The mark a request's text asks for, or a message saying what is wrong in it.
  static std::optional<license::LicenseMark> ParseMark(const std::string& text, std::string* error);
  // The fields of one CSV line (double quotes around a field, "" inside one); nothing when a
  // quote is left open.
  static std::optional<std::vector<std::string>> SplitCsvLine(const std::string& line);

 private:
  bool OpenKeyring(license::SellerKeyring& ring);
  bool SaveKeyring(const license::SellerKeyring& ring, const container::SecretBytes& password);
  int Fail(const std::string& message);
  // Issues one licence; its text and serial on success.
  bool IssueOne(license::SellerKeyring& ring, const std::string& course, const Request& request,
                const license::LicenseRights& rights, std::string* text, std::string* serial);

  std::ostream& out_;
  std::ostream& err_;
  PasswordSource password_;
  std::string keyring_path_;
  std::string register_path_;
  std::string viewer_key_path_;
  std::string machine_id_path_;
  std::uint8_t log_n_;
  std::function<std::int64_t()> now_;
  // The keyring's password while a command runs, to write the keyring back.
  container::SecretBytes password_kept_;
};

}  // namespace clip::tool
