/*
 * Carries out the seller's keyring commands, the machine code, licence issuing and the register
 * lookup, printing data to one stream and messages to another. Commands that sign open the keyring
 * with a password from the injected source and keep it in password_kept_ just long enough to
 * reseal the keyring if a new course key was added, then clear it. Each issued licence is appended
 * as a six-field CSV row to the register, which Who reads back with the same CSV splitter.
 * Requests are validated before the keyring is opened, so bad input never prompts for a password.
 */
#include "tools/LicenseCommands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "license/License.h"
#include "license/LicenseCode.h"
#include "license/LicenseFiles.h"
#include "license/MachineCode.h"
#include "license/MinisignSignature.h"
#include "license/SellerKeyring.h"
#include "license/ViewerKey.h"
#include "license/WipedArray.h"
#include "tools/DecimalArgument.h"

namespace clip::tool {

namespace {

using license::LicenseFiles;
using license::SellerKeyring;

// Upper bounds for --days (a hundred years of 365 days, 36500) and --plays; ParseRights also
// refuses zero for both.
constexpr std::uint64_t kMaxDays = 100 * 365;
constexpr std::uint64_t kMaxPlays = 1'000'000;
// Largest CSV read: a row is under 300 bytes, so this is tens of thousands of buyers.
constexpr std::size_t kMaxCsvSize = 16 << 20;
// Largest register read: a row is under 1 KiB, so this is a hundred thousand licences.
constexpr std::size_t kMaxRegisterSize = 128 << 20;

std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Midnight (local time) starting the day YYYY-MM-DD, plus days_after days.
std::optional<std::int64_t> LocalDayStart(const std::string& text, int days_after) {
  // The text must be ten characters with dashes at 4 and 7, and sscanf must fill exactly three
  // fields; filling tail as a fourth would mean text after the day.
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || year < 1970 ||
      year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // tm_isdst of -1 lets mktime decide whether daylight saving applies, so the result is local
  // midnight on either side of a switch.
  tm.tm_isdst = -1;
  // mktime normalizes an out-of-range day into the next month, so a copy is converted and its day
  // compared: day 31 in a 30-day month comes back as day 1 and is refused.
  std::tm check = tm;
  if (std::mktime(&check) == -1 || check.tm_mday != day) return std::nullopt;  // 2027-02-30
  // days_after is added to tm_mday and mktime rolls it over month and year ends; ParseRights
  // passes 1 for --until, giving the midnight that ends the named day.
  tm.tm_mday += days_after;
  const std::time_t t = std::mktime(&tm);
  if (t == -1) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// Times are written in UTC with a Z suffix, whereas LocalDayStart reads dates in local time.
std::string DateText(std::int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Parts are joined by spaces in a fixed order, e.g. 30 days and 5 plays give "30 days 5 plays"; no
// limit at all gives "unlimited". This becomes the register's fifth field.
std::string RightsText(const license::LicenseRights& r) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (r.not_before) add("from " + DateText(*r.not_before));
  if (r.until) add("until " + DateText(*r.until));
  if (r.days) add(std::to_string(*r.days) + " days");
  if (r.plays) add(std::to_string(*r.plays) + " plays");
  return text.empty() ? "unlimited" : text;
}

// One CSV field, quoted when it needs to be.
std::string CsvField(const std::string& text) {
  // A field with no comma, quote or newline passes unchanged; otherwise quotes are doubled and the
  // whole is wrapped, e.g. a"b,c becomes "a""b,c", which SplitCsvLine reads back as it was.
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Paths default to the LicenseFiles locations and the work factor to the keyring's own; the
// setters override them before a command runs.
LicenseCommands::LicenseCommands(std::ostream& out, std::ostream& err, PasswordSource password)
    : out_(out),
      err_(err),
      password_(std::move(password)),
      keyring_path_(LicenseFiles::KeyringPath()),
      register_path_(LicenseFiles::RegisterPath()),
      viewer_key_path_(LicenseFiles::ViewerKeyPath()),
      machine_id_path_(LicenseFiles::MachineIdPath()),
      log_n_(SellerKeyring::kLogN),
      now_(&SystemNow) {}

// Every failure goes through here, so messages share the "cliptool: " prefix and commands can
// return its 1 as their exit status.
int LicenseCommands::Fail(const std::string& message) {
  err_ << "cliptool: " << message << '\n';
  return 1;
}

int LicenseCommands::SellerInit() {
  if (keyring_path_.empty()) return Fail("seller init: no data folder (set HOME or XDG_DATA_HOME)");
  // Any existing file at the path, keyring or not, stops init before anything is generated or
  // asked.
  if (::access(keyring_path_.c_str(), F_OK) == 0) {
    return Fail("seller init: " + keyring_path_ +
                " already exists; a new key would orphan every course sealed under it");
  }
  SellerKeyring ring;
  // The key is generated before the password is asked, so a lack of random bytes fails without a
  // prompt.
  if (!ring.Generate()) return Fail("seller init: no random bytes");
  const container::SecretBytes password = password_(/*confirm=*/true);
  // An empty password from the source ends the command with 1 and no message added here.
  if (password.empty()) return 1;
  if (!SaveKeyring(ring, password)) return 1;
  out_ << "seller ID "
       << license::MinisignSignature::IdText(license::MinisignSignature::IdOf(ring.public_key()))
       << "\nkeyring " << keyring_path_ << '\n';
  // Written to err, not out, so whatever reads out sees only the seller ID and keyring lines.
  err_ << "cliptool: back the keyring up (cliptool seller export FILE) and keep its password: "
          "without them no new licence can be issued for its courses\n";
  return 0;
}

int LicenseCommands::SellerShow() {
  const auto file = LicenseFiles::Read(keyring_path_, SellerKeyring::kMaxFileSize);
  if (!file) return Fail("seller show: no keyring at " + keyring_path_ + " (cliptool seller init)");
  const auto key = SellerKeyring::PublicKeyOf(*file);
  if (!key) return Fail("seller show: " + keyring_path_ + " is not a keyring");
  out_ << "seller ID " << license::MinisignSignature::IdText(license::MinisignSignature::IdOf(*key))
       << "\npublic key " << license::MinisignSignature::PublicKeyBase64(*key) << '\n';
  return 0;
}

int LicenseCommands::SellerExport(const std::string& path) {
  const auto file = LicenseFiles::Read(keyring_path_, SellerKeyring::kMaxFileSize);
  // The file must parse as a keyring before it is copied, so export never writes out some other
  // file found at the path.
  if (!file || !SellerKeyring::PublicKeyOf(*file)) {
    return Fail("seller export: no keyring at " + keyring_path_);
  }
  if (!LicenseFiles::WritePrivate(path, *file)) return Fail("seller export: cannot write " + path);
  out_ << path << '\n';
  return 0;
}

int LicenseCommands::MachineCode() {
  license::ViewerKey key;
  // kIoFailed, and any result not listed, leave the switch and end in the write failure below.
  switch (key.LoadOrCreate(viewer_key_path_, machine_id_path_)) {
    case license::ViewerKey::Result::kOk:
      out_ << license::MachineCode::Format(key.public_key()) << '\n';
      return 0;
    case license::ViewerKey::Result::kNoMachineId:
      return Fail("machine-code: cannot read the machine ID " + machine_id_path_);
    case license::ViewerKey::Result::kOtherMachine:
      return Fail("machine-code: " + viewer_key_path_ +
                  " was made on another machine; remove it to make this machine's key "
                  "(licences for the old key will not play here)");
    case license::ViewerKey::Result::kDamaged:
      return Fail("machine-code: " + viewer_key_path_ + " is damaged");
    case license::ViewerKey::Result::kIoFailed:
      break;
  }
  return Fail("machine-code: cannot write " + viewer_key_path_);
}

bool LicenseCommands::OpenKeyring(SellerKeyring& ring) {
  const auto file = LicenseFiles::Read(keyring_path_, SellerKeyring::kMaxFileSize);
  if (!file) {
    Fail("no keyring at " + keyring_path_ + " (cliptool seller init)");
    return false;
  }
  // The password is asked only after the file has been read, so a missing keyring never prompts.
  container::SecretBytes password = password_(/*confirm=*/false);
  if (password.empty()) return false;
  switch (ring.Open(*file, password)) {
    case SellerKeyring::Result::kOk:
      // Kept so a later SaveKeyring can reseal with the same password without asking again; each
      // caller clears it once any save is done.
      password_kept_ = std::move(password);
      return true;
    case SellerKeyring::Result::kWrongPassword:
      Fail(keyring_path_ + ": wrong password");
      return false;
    case SellerKeyring::Result::kDamaged:
      break;
  }
  Fail(keyring_path_ + ": damaged keyring");
  return false;
}

bool LicenseCommands::SaveKeyring(const SellerKeyring& ring,
                                  const container::SecretBytes& password) {
  // Seal yields an empty string on failure and log_n_ sets its scrypt cost; a failed seal and a
  // failed write give the same message.
  const std::string file = ring.Seal(password, log_n_);
  if (file.empty() || !LicenseFiles::WritePrivate(keyring_path_, file)) {
    Fail("cannot write the keyring " + keyring_path_);
    return false;
  }
  return true;
}

std::optional<license::LicenseRights> LicenseCommands::ParseRights(const Request& request,
                                                                   std::string* error) {
  license::LicenseRights rights;
  // --from starts at local midnight of its day and --until at the midnight after its day, so from
  // and until on the same day allow one full day.
  if (!request.from.empty()) {
    rights.not_before = LocalDayStart(request.from, 0);
    if (!rights.not_before) {
      *error = "--from expects a date YYYY-MM-DD, not " + request.from;
      return std::nullopt;
    }
  }
  if (!request.until.empty()) {
    rights.until = LocalDayStart(request.until, 1);
    if (!rights.until) {
      *error = "--until expects a date YYYY-MM-DD, not " + request.until;
      return std::nullopt;
    }
  }
  // An until at or before from could never play and is refused.
  if (rights.not_before && rights.until && *rights.until <= *rights.not_before) {
    *error = "--until comes before --from";
    return std::nullopt;
  }
  // Both numbers go through ParseDecimalArgument with their upper bound and zero is refused; both
  // bounds fit in 32 bits, so the casts keep the value.
  if (!request.days.empty()) {
    const auto days = ParseDecimalArgument(request.days, kMaxDays);
    if (!days || *days == 0) {
      *error = "--days expects a number from 1 to " + std::to_string(kMaxDays);
      return std::nullopt;
    }
    rights.days = static_cast<std::uint32_t>(*days);
  }
  if (!request.plays.empty()) {
    const auto plays = ParseDecimalArgument(request.plays, kMaxPlays);
    if (!plays || *plays == 0) {
      *error = "--plays expects a number from 1 to " + std::to_string(kMaxPlays);
      return std::nullopt;
    }
    rights.plays = static_cast<std::uint32_t>(*plays);
  }
  return rights;
}

std::optional<license::LicenseMark> LicenseCommands::ParseMark(const std::string& text,
                                                               std::string* error) {
  using license::LicenseMark;
  LicenseMark mark;
  const auto fields = SplitCsvLine(text);
  // Empty text keeps the defaults of a default-constructed LicenseMark.
  if (text.empty()) return mark;
  const std::string usage =
      "--mark expects opacity=" + std::to_string(LicenseMark::kMinOpacity) + ".." +
      std::to_string(LicenseMark::kMaxOpacity) +
      " (percent), size=" + std::to_string(LicenseMark::kMinSize) + ".." +
      std::to_string(LicenseMark::kMaxSize) +
      " (percent of the picture's height), interval=" + std::to_string(LicenseMark::kMinInterval) +
      ".." + std::to_string(LicenseMark::kMaxInterval) + " (seconds), separated by commas, not " +
      text;
  if (!fields) {
    *error = usage;
    return std::nullopt;
  }
  // Each field must be name=value with a known name; a repeated name overwrites the earlier value,
  // e.g. "size=4,size=6" leaves size 6.
  for (const std::string& field : *fields) {
    const std::size_t eq = field.find('=');
    const std::string name = field.substr(0, eq);
    std::uint32_t* target = name == "opacity"    ? &mark.opacity
                            : name == "size"     ? &mark.size
                            : name == "interval" ? &mark.interval
                                                 : nullptr;
    // Any value up to 100 is read here; one outside its own setting's narrower range parses and is
    // then refused by Fits below.
    const auto value = eq == std::string::npos || target == nullptr
                           ? std::nullopt
                           : ParseDecimalArgument(field.substr(eq + 1), 100);
    if (!value) {
      *error = usage;
      return std::nullopt;
    }
    *target = static_cast<std::uint32_t>(*value);
  }
  if (!mark.Fits()) {
    *error = usage;
    return std::nullopt;
  }
  return mark;
}

std::optional<std::vector<std::string>> LicenseCommands::SplitCsvLine(const std::string& line) {
  // Starts with one empty field, so an empty line yields a single empty field, which IssueBatch
  // treats as a blank line.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote is a literal quote and skips the second one; a lone quote
      // closes the quoting. E.g. a,"b,""c""" gives a and b,"c".
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r' || i + 1 != line.size()) {
      fields.back() += c;
    }
  }
  // An unclosed quote makes the whole line unreadable rather than guessing where the field ends.
  if (quoted) return std::nullopt;
  return fields;
}

bool LicenseCommands::IssueOne(SellerKeyring& ring, const std::string& course,
                               const Request& request, const license::LicenseRights& rights,
                               std::string* text, std::string* serial) {
  // Code and mark are parsed again from the request; a failure in this function returns false
  // without a message except for the register, and the caller words the failure.
  const auto viewer = license::MachineCode::Parse(request.code);
  const container::SecretBytes* course_key = ring.CourseKey(course, false);
  std::string error;
  const auto mark = ParseMark(request.mark, &error);
  // The course key must be exactly 32 bytes to be viewed as the fixed-size span License::Make
  // takes.
  if (!viewer || !mark || course_key == nullptr || course_key->size() != 32) return false;
  const std::int64_t now = now_();
  auto made =
      license::License::Make(course, std::span<const std::uint8_t, 32>(course_key->data(), 32),
                             ring.public_key(), *viewer, request.label, rights, now);
  if (!made) return false;
  made->mark = *mark;
  const auto signed_text = made->Sign(ring.seed());
  if (!signed_text) return false;
  *text = *signed_text;
  *serial = made->serial;
  // Register row: serial, label, 机器码, course, rights, issue time, the six fields Who expects; the
  // 机器码 is reformatted from the parsed key rather than copied as typed, and the row is appended
  // before the caller writes the licence file.
  const std::string row = CsvField(made->serial) + ',' + CsvField(request.label) + ',' +
                          license::MachineCode::Format(*viewer) + ',' + CsvField(course) + ',' +
                          CsvField(RightsText(rights)) + ',' + DateText(now) + '\n';
  if (!LicenseFiles::AppendPrivate(register_path_, row)) {
    Fail("cannot append to the register " + register_path_);
    return false;
  }
  return true;
}

namespace {

// Checks a request before anything is written; the message names what is wrong.
std::optional<license::LicenseRights> Check(const std::string& course,
                                            const LicenseCommands::Request& request,
                                            std::string* error) {
  // Each check returns the first problem found; Issue and IssueBatch run this before the keyring
  // is opened.
  if (!license::License::FitText(course)) {
    *error = "the course name must be 1 to 256 bytes of UTF-8 without control characters";
    return std::nullopt;
  }
  if (!license::MachineCode::Parse(request.code)) {
    *error = "not a 机器码 (mistyped, or cut short): " + request.code;
    return std::nullopt;
  }
  if (!license::License::FitText(request.label)) {
    *error = "the label must be 1 to 256 bytes of UTF-8 without control characters";
    return std::nullopt;
  }
  if (!LicenseCommands::ParseMark(request.mark, error)) return std::nullopt;
  return LicenseCommands::ParseRights(request, error);
}

// Makes the course's key when the keyring has none yet; true when the keyring changed.
bool EnsureCourse(SellerKeyring& ring, const std::string& course) {
  // CourseKey with false only looks up; with true it makes the key when missing. The first test
  // keeps an existing course from counting as a change that would force a resave.
  if (ring.CourseKey(course, false) != nullptr) return false;
  return ring.CourseKey(course, true) != nullptr;
}

}  // namespace

bool LicenseCommands::CourseKey(const std::string& course, container::SecretBytes* key,
                                std::array<std::uint8_t, 32>* seller) {
  if (!license::License::FitText(course)) {
    Fail("seal: the course name must be 1 to 256 bytes of UTF-8 without control characters");
    return false;
  }
  SellerKeyring ring;
  if (!OpenKeyring(ring)) return false;
  // A new course key is saved into the keyring before it is handed out for sealing.
  if (EnsureCourse(ring, course) && !SaveKeyring(ring, password_kept_)) return false;
  password_kept_.Clear();
  const container::SecretBytes* found = ring.CourseKey(course, false);
  // Fail always returns 1, so comparing it with 0 reports the message and yields false in one
  // expression.
  if (found == nullptr) return Fail("seal: no key for the course " + course) == 0;
  *key = found->Copy();
  *seller = ring.public_key();
  return true;
}

int LicenseCommands::Issue(const std::string& course, const Request& request,
                           const std::string& output) {
  std::string error;
  const auto rights = Check(course, request, &error);
  if (!rights) return Fail("license issue: " + error);
  SellerKeyring ring;
  if (!OpenKeyring(ring)) return 1;
  // A new course's key is kept before any licence carries it.
  if (EnsureCourse(ring, course) && !SaveKeyring(ring, password_kept_)) return 1;
  // Cleared once any resave is done, so the password is held no longer than needed.
  password_kept_.Clear();
  std::string text, serial;
  if (!IssueOne(ring, course, request, *rights, &text, &serial)) {
    return Fail("license issue: the licence could not be made");
  }
  // With no --output the file is <serial>.license in the current folder; the printed line holds
  // serial, path and the grouped licence code.
  const std::string path = output.empty() ? serial + ".license" : output;
  if (!LicenseFiles::WritePrivate(path, text)) return Fail("license issue: cannot write " + path);
  out_ << serial << ' ' << path << ' '
       << license::LicenseCode::Grouped(license::LicenseCode::FromSerial(serial)) << '\n';
  return 0;
}

int LicenseCommands::IssueBatch(const std::string& course, const std::string& csv_path,
                                const std::string& output_folder, const std::string& mark) {
  // Three phases: read and check every row, then open the keyring once, then issue; a bad row
  // stops everything before the password is asked.
  const auto csv = LicenseFiles::Read(csv_path, kMaxCsvSize);
  if (!csv) return Fail("license issue: cannot read " + csv_path);
  std::vector<std::pair<Request, license::LicenseRights>> rows;
  bool bad = false;
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < csv->size()) {
    std::size_t end = csv->find('\n', start);
    if (end == std::string::npos) end = csv->size();
    // line_number counts every line, blank and skipped ones too, so error messages point at the
    // line as it appears in the file.
    const std::string line = csv->substr(start, end - start);
    start = end + 1;
    ++line_number;
    const auto fields = SplitCsvLine(line);
    if (fields && fields->size() == 1 && (*fields)[0].empty()) continue;
    if (fields && !fields->empty() &&
        ((*fields)[0].starts_with("#") ||
         (line_number == 1 && ((*fields)[0] == "机器码" || (*fields)[0] == "machine-code")))) {
      continue;
    }
    std::string error;
    std::optional<license::LicenseRights> rights;
    Request request;
    if (!fields || fields->size() < 2 || fields->size() > 6) {
      error = "expected 机器码,label[,until[,days[,plays[,from]]]]";
    } else {
      const auto field = [&fields](std::size_t i) {
        return i < fields->size() ? (*fields)[i] : std::string();
      };
      // CSV columns are 机器码,label,until,days,plays,from while Request orders
      // until,from,days,plays, hence indices 2,5,3,4; a missing trailing column becomes empty,
      // which means no such limit.
      request = {field(0), field(1), field(2), field(5), field(3), field(4), mark};
      rights = Check(course, request, &error);
    }
    // Every bad row is reported before giving up, so one run lists all the mistakes.
    if (!rights) {
      err_ << "cliptool: license issue: " << csv_path << ':' << line_number << ": " << error
           << '\n';
      bad = true;
      continue;
    }
    rows.emplace_back(std::move(request), *rights);
  }
  if (bad) return Fail("license issue: nothing issued; correct the rows above");
  if (rows.empty()) return Fail("license issue: " + csv_path + " has no rows");

  SellerKeyring ring;
  if (!OpenKeyring(ring)) return 1;
  if (EnsureCourse(ring, course) && !SaveKeyring(ring, password_kept_)) return 1;
  password_kept_.Clear();
  const std::string folder = output_folder.empty() ? "." : output_folder;
  // A failure mid-batch stops at that row; licences before it stay written and in the register.
  for (const auto& [request, rights] : rows) {
    std::string text, serial;
    if (!IssueOne(ring, course, request, rights, &text, &serial)) {
      return Fail("license issue: the licence for " + request.label + " could not be made");
    }
    const std::string path = folder + "/" + serial + ".license";
    // One flush for the whole batch: a flush per file made a class's batch wait on the disk
    // a thousand times.
    if (!LicenseFiles::WritePrivate(path, text, /*flush=*/false)) {
      return Fail("license issue: cannot write " + path);
    }
    out_ << serial << ' ' << path << ' '
         << license::LicenseCode::Grouped(license::LicenseCode::FromSerial(serial)) << ' '
         << request.label << '\n';
  }
  // The output folder and the register are flushed once here; either failing gives exit 1 after
  // the files were written.
  if (!LicenseFiles::FlushFileSystem(folder) || !LicenseFiles::FlushFileSystem(register_path_)) {
    return Fail("license issue: the licences could not be flushed to the disk");
  }
  return 0;
}

int LicenseCommands::Who(const std::string& typed) {
  using license::LicenseCode;
  // Normalize accepts ? for symbols not read; its result is compared with each register row's
  // code.
  const auto read = LicenseCode::Normalize(typed);
  if (!read) {
    return Fail("license who: a code is up to " + std::to_string(LicenseCode::kLength) + " of " +
                std::string(LicenseCode::kAlphabet) + " (? for one not read), not " + typed);
  }
  const auto text = LicenseFiles::Read(register_path_, kMaxRegisterSize);
  if (!text) return Fail("license who: cannot read the register " + register_path_);
  struct Row {
    LicenseCode::Fit fit;
    std::vector<std::string> fields;
  };
  std::vector<Row> rows;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    auto fields = SplitCsvLine(text->substr(start, end - start));
    start = end + 1;
    // serial,label,机器码,course,rights,issued: a row of another shape is skipped.
    if (!fields || fields->size() != 6) continue;
    // Rows whose serial gives no code are skipped like malformed ones.
    const std::string code = LicenseCode::FromSerial((*fields)[0]);
    if (code.empty()) continue;
    // Match grades each row against the typed code; anything but kNone is kept as a candidate.
    const auto fit = LicenseCode::Match(*read, code);
    if (fit != LicenseCode::Fit::kNone) rows.push_back({fit, std::move(*fields)});
  }
  // A code that is whole and passes its check names one licence; near misses are listed only
  // when it fails the check.
  const bool exact = std::any_of(
      rows.begin(), rows.end(), [](const Row& row) { return row.fit == LicenseCode::Fit::kExact; });
  // An exact hit discards the near misses, so a correct code lists only the licences it names
  // exactly.
  if (exact) {
    std::erase_if(rows, [](const Row& row) { return row.fit != LicenseCode::Fit::kExact; });
  }
  const bool whole = read->find('?') == std::string::npos;
  if (rows.empty()) {
    // With no candidates, a whole code that also fails its check is said to be no near miss of any
    // licence; a partial code, or one that passes its check, gets the plain no-fit message.
    return Fail(whole && !LicenseCode::Valid(*read)
                    ? "license who: " + typed +
                          " fails its check and is no licence in the register, nor one symbol "
                          "or one swapped pair away from one"
                    : "license who: no licence in the register " + register_path_ + " fits " +
                          typed);
  }
  // Candidates without an exact hit are introduced on err, keeping out_ to the listed rows.
  if (!exact) {
    err_ << "cliptool: license who: " << typed
         << (whole ? " fails its check; the licences it may be:"
                   : " is not whole; the licences "
                     "it may be:")
         << '\n';
  }
  for (const Row& row : rows) {
    const auto& f = row.fields;
    out_ << LicenseCode::Grouped(LicenseCode::FromSerial(f[0])) << "  label " << f[1] << "  机器码 "
         << f[2] << "  course " << f[3] << "  issued " << f[5] << "  serial " << f[0] << '\n';
  }
  // Exit 0 for an exact hit or a single candidate; several near misses give 1, since the code then
  // names none of them for sure.
  return exact || rows.size() == 1 ? 0 : 1;
}

}  // namespace clip::tool
