#include "tools/PasswordPrompt.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include "container/BinaryFile.h"
#include "container/LicensedHeader.h"
#include "container/SealedKey.h"
#include "remote/RemoteByteSource.h"
#include "tools/LicenseKey.h"

namespace clip::tool {

namespace {

// The file at path, or at an http(s) address; null when it cannot be had.
std::unique_ptr<container::ByteSource> OpenBytes(const std::string& path) {
  if (remote::RemoteByteSource::IsRemoteAddress(path)) {
    auto remote_file = std::make_unique<remote::RemoteByteSource>();
    if (!remote_file->Open(path)) return nullptr;
    return remote_file;
  }
  auto file = std::make_unique<container::BinaryFile>();
  if (file->Open(path, false) != container::kStatusOk) return nullptr;
  return file;
}

}  // namespace

using clip::container::SealedResult;
using clip::container::SecretBytes;

namespace {

// Holds typed or read bytes and wipes them, whichever way the reading ends.
struct LineBuffer {
  char bytes[PasswordPrompt::kMaxLength + 2] = {};
  std::size_t size = 0;
  ~LineBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Set by the prompt's own Ctrl-C handler, which stands in for whatever handler the program
// has only while the terminal's echo is off.
volatile std::sig_atomic_t g_prompt_interrupted = 0;

void OnPromptInterrupt(int) {
  g_prompt_interrupted = 1;
}

// Puts the terminal back as it was, also when the reading fails half way.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    // Canonical input stays, so that the line can be edited; only the echo goes, and the
    // newline still shows so the next message starts on a line of its own.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

PasswordPrompt::PasswordPrompt(std::string password_file, std::ostream& err, std::string command,
                               std::function<bool()> interrupted)
    : password_file_(std::move(password_file)),
      err_(err),
      command_(std::move(command)),
      interrupted_(std::move(interrupted)) {}

void PasswordPrompt::Fail(const std::string& message) {
  err_ << "cliptool: " << command_ << ": " << message << std::endl;
}

SecretBytes PasswordPrompt::ReadFile() {
  container::BinaryFile file;
  if (file.Open(password_file_, false) != container::kStatusOk) {
    Fail("cannot read the password file " + password_file_);
    return {};
  }
  LineBuffer line;
  std::uint32_t got = 0;
  if (file.ReadAt(line.bytes, sizeof line.bytes - 1, &got, 0) != container::kStatusOk) {
    Fail("cannot read the password file " + password_file_);
    return {};
  }
  std::size_t end = 0;
  while (end < got && line.bytes[end] != '\n') ++end;
  if (end > kMaxLength) {
    Fail("the password in " + password_file_ + " is longer than " + std::to_string(kMaxLength) +
         " bytes");
    return {};
  }
  // A file written on another system may end its line in CR LF.
  if (end > 0 && line.bytes[end - 1] == '\r') --end;
  if (end == 0) {
    Fail("the first line of " + password_file_ + " is empty");
    return {};
  }
  return SecretBytes(line.bytes, end);
}

SecretBytes PasswordPrompt::Ask(const char* prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    Fail("no terminal to ask for the password on; give --password-file FILE");
    return {};
  }
  LineBuffer line;
  bool ended = false;
  bool stopped = false;
  // Ctrl-C must not leave the terminal without echo: it is caught here, the terminal put
  // back, and then the signal raised again for the program's own handling.
  g_prompt_interrupted = 0;
  struct sigaction caught {};
  struct sigaction previous {};
  caught.sa_handler = OnPromptInterrupt;
  sigemptyset(&caught.sa_mask);
  ::sigaction(SIGINT, &caught, &previous);
  {
    EchoOff quiet(tty);
    [[maybe_unused]] const ssize_t shown = ::write(tty, prompt, std::strlen(prompt));
    while (!ended && line.size <= kMaxLength) {
      // Polled, so that Ctrl-C (whose handler restarts reads) still ends the wait.
      pollfd ready{tty, POLLIN, 0};
      const int n = ::poll(&ready, 1, 200);
      if (n < 0 && errno != EINTR) break;
      if (g_prompt_interrupted != 0 || (interrupted_ && interrupted_())) {
        stopped = true;
        break;
      }
      if (n <= 0) continue;
      char c = 0;
      const ssize_t got = ::read(tty, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (c == '\n') {
        ended = true;
      } else {
        line.bytes[line.size++] = c;
      }
      c = 0;
    }
  }
  ::close(tty);
  ::sigaction(SIGINT, &previous, nullptr);
  if (stopped) {
    if (g_prompt_interrupted != 0) std::raise(SIGINT);
    Fail("interrupted");
    return {};
  }
  if (!ended || line.size == 0) {
    Fail(line.size > kMaxLength
             ? "the password is longer than " + std::to_string(kMaxLength) + " bytes"
             : std::string("no password given"));
    return {};
  }
  return SecretBytes(line.bytes, line.size);
}

SecretBytes PasswordPrompt::Get(bool confirm) {
  if (!password_file_.empty()) return ReadFile();
  SecretBytes password = Ask("Password: ");
  if (password.empty() || !confirm) return password;
  const SecretBytes again = Ask("Password again: ");
  if (again.empty()) return {};
  if (!password.Equals(again)) {
    Fail("the two passwords differ; nothing sealed");
    return {};
  }
  return password;
}

SealedResult PasswordPrompt::Unlock(const std::string& path, container::SealedKey* key) {
  const std::unique_ptr<container::ByteSource> file = OpenBytes(path);
  if (!file) {
    Fail(path + ": cannot be read");
    return SealedResult::kIoFailed;
  }
  if (const auto licensed = UnlockLicensed(*file, path, key, /*count_play=*/true)) {
    return *licensed;
  }
  // A header that no password opens (cut, damaged, a work factor out of range) is refused
  // before anyone is asked, and before any key derivation runs.
  container::SealedKey probe;
  const SealedResult judged = container::SealedKey::Unlock(*file, SecretBytes(), &probe);
  if (judged != SealedResult::kNoPassword) {
    Fail(path + ": " + container::SealedResultText(judged));
    return judged == SealedResult::kOk ? SealedResult::kNotSealed : judged;
  }
  SecretBytes password = Get(false);
  if (password.empty()) return SealedResult::kNoPassword;
  const SealedResult result = container::SealedKey::Unlock(*file, password, key);
  if (result != SealedResult::kOk) {
    Fail(path + ": " + container::SealedResultText(result));
  } else {
    kept_ = std::move(password);
  }
  return result;
}

std::optional<SealedResult> PasswordPrompt::UnlockLicensed(container::ByteSource& file,
                                                           const std::string& path,
                                                           container::SealedKey* key,
                                                           bool count_play) {
  std::uint8_t start[24] = {};
  std::uint32_t got = 0;
  if (file.ReadBytes(start, sizeof start, &got, 0) != container::kStatusOk ||
      !container::LicensedHeader::IsLicensed(start, got)) {
    return std::nullopt;
  }
  if (license_file_.empty()) {
    if (count_play) {
      Fail(path + ": sealed for licensed playback: a licence is needed (--license FILE)");
    }
    return SealedResult::kNoLicense;
  }
  const LicenseKey::Outcome outcome = LicenseKey::Unlock(license_file_, file, key, count_play);
  license_rights_ = outcome.rights;
  license_refusal_ = outcome.message;
  if (outcome.result != SealedResult::kOk && count_play) Fail(path + ": " + outcome.message);
  return outcome.result;
}

SealedResult PasswordPrompt::UnlockCompanion(const std::string& path, container::SealedKey* key) {
  const std::unique_ptr<container::ByteSource> file = OpenBytes(path);
  if (!file) return SealedResult::kIoFailed;
  if (const auto licensed = UnlockLicensed(*file, path, key, /*count_play=*/false)) {
    return *licensed;
  }
  if (!kept_.empty()) return container::SealedKey::Unlock(*file, kept_, key);
  if (password_file_.empty()) return SealedResult::kNoPassword;
  // Quiet: a password file that cannot be read costs the companion, not the command.
  std::ostringstream unheard;
  PasswordPrompt quiet(password_file_, unheard, command_, interrupted_);
  const SecretBytes password = quiet.ReadFile();
  if (password.empty()) return SealedResult::kNoPassword;
  return container::SealedKey::Unlock(*file, password, key);
}

}  // namespace clip::tool
