/*
 * Keeps playback positions keyed by file digest, together with the player settings, in one text
 * file. Load reads a header line, a settings line of JSON and "key seconds" lines; Save writes
 * them to a temporary file that is renamed over the old one. Entries keep insertion order under a
 * cap, and SetPosition moves an updated key to the end, so the oldest entries are dropped first.
 * Position and SetPosition touch only the in-memory list, so changes persist only after Save.
 */
#include "player/shell/ResumeStore.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "player/shell/PageReport.h"

namespace clip::shell {

namespace {

constexpr std::string_view kHeader = "clipview-resume 1";
constexpr std::string_view kSettingsTag = "settings ";

// Keys are lower-case hexadecimal digests (FileIdentity); a line with anything else was
// not written by the store.
bool IsKey(std::string_view key) {
  // At most 128 characters; upper-case hex digits are refused.
  return !key.empty() && key.size() <= 128 &&
         key.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Seconds(double seconds) {
  char text[32];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
  // Three decimals are written, so 12.3456 becomes 12.346; a conversion failure writes 0.
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

ResumeStore::ResumeStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path ResumeStore::DefaultFile(const char* xdgStateHome, const char* home) {
  std::filesystem::path base;
  // XDG base directories must be absolute: a relative value in these variables is ignored.
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    base = xdgStateHome;
  } else if (home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    // An empty path is returned when neither variable holds an absolute path.
    return {};
  }
  return base / "clipview" / "resume";
}

bool ResumeStore::Load() {
  m_entries.clear();
  m_settings = PlayerSettings();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(m_file, error);
  // A missing file counts as a successful empty load; any other size error fails.
  if (error) return !std::filesystem::exists(m_file, error) && !error;
  // An oversized file is refused without being read, which leaves the store empty.
  if (size > kMaxFileBytes) return false;
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return false;

  std::string line;
  // A file without the exact header loads as empty but reports success, so the next Save replaces
  // it.
  if (!std::getline(in, line) || line != kHeader) return true;
  std::vector<Entry> entries;
  while (std::getline(in, line)) {
    const std::string_view text(line);
    if (text.substr(0, kSettingsTag.size()) == kSettingsTag) {
      if (auto settings = PlayerSettings::FromJson(text.substr(kSettingsTag.size()))) {
        m_settings = *settings;
      }
      continue;
    }
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || !IsKey(text.substr(0, space))) continue;
    // The seconds text is checked by PageReport's parser, so the store accepts only what a
    // position report would.
    const PageReport report = PageReport::Parse("position:" + line.substr(space + 1));
    if (report.kind != PageReport::Kind::Position) continue;
    entries.push_back({line.substr(0, space), report.position});
  }
  // A key written twice (by hand) counts once, at its latest place.
  for (const Entry& entry : entries) SetPosition(entry.key, entry.seconds);
  return true;
}

bool ResumeStore::Save() const {
  std::error_code error;
  std::filesystem::create_directories(m_file.parent_path(), error);
  if (error) return false;

  std::ostringstream text;
  text << kHeader << '\n' << kSettingsTag << m_settings.ToJson() << '\n';
  for (const Entry& entry : m_entries) text << entry.key << ' ' << Seconds(entry.seconds) << '\n';

  std::filesystem::path temporary = m_file;
  // The process ID in the temporary name keeps two running players from writing the same temporary
  // file.
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  // rename replaces m_file in one step, so a reader sees either the old file or the new one.
  std::filesystem::rename(temporary, m_file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

std::optional<double> ResumeStore::Position(std::string_view key) const {
  for (const Entry& entry : m_entries) {
    if (entry.key == key) return entry.seconds;
  }
  return std::nullopt;
}

void ResumeStore::SetPosition(std::string_view key, double seconds) {
  // Bad keys and non-finite, negative or over-limit positions are dropped silently.
  if (!IsKey(key) || !std::isfinite(seconds) || seconds < 0 || seconds > PageReport::kMaxPosition) {
    return;
  }
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [key](const Entry& entry) { return entry.key == key; });
  if (found != m_entries.end()) m_entries.erase(found);
  // When the list is full, the oldest entries are erased so that it holds kMaxEntries after the
  // push; with exactly kMaxEntries entries, one is erased.
  if (m_entries.size() >= kMaxEntries) {
    m_entries.erase(m_entries.begin(), m_entries.begin() + (m_entries.size() - kMaxEntries + 1));
  }
  m_entries.push_back({std::string(key), seconds});
}

}  // namespace clip::shell
