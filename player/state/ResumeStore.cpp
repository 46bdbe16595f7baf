/*
 * Reads and writes the resume file: a header line, then settings, window and per-file lines, each
 * told apart by its first word. Load gathers entries into a scratch list and then replays them
 * through SetPosition, SetFile and SetDuration, so loaded data meets the same checks and eviction
 * as live updates. Save puts every member into one string, writes it to a temporary file beside
 * the store and renames that over the old file. The entry list stays oldest first because each
 * SetPosition moves its key to the back.
 */
#include "player/state/ResumeStore.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "player/state/PageReport.h"

namespace clip::state {

namespace {

// A file whose first line differs from this loads as an empty store with success, and the next
// Save replaces it.
constexpr std::string_view kHeader = "clipview-resume 1";
constexpr std::string_view kSettingsTag = "settings ";
constexpr std::string_view kWindowTag = "window ";
// "file <key> <duration or -> <path>" after a key's line: readers that know only key lines
// skip it, since "file" is no key.
constexpr std::string_view kFileTag = "file ";

// Keys are lower-case hexadecimal digests (FileIdentity); a line with anything else was
// not written by the store.
bool IsKey(std::string_view key) {
  // Key('a') in the tests is 64 characters long; upper-case digits fail this check, so a "CCC…"
  // line is skipped.
  return !key.empty() && key.size() <= 128 &&
         key.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Fixed with 3 decimals, e.g. 3600.125 as "3600.125" and 5 as "5.000", which is the form
// PageReport::Parse accepts when Load reads it back.
std::string Seconds(double seconds) {
  char text[32];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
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
    // An empty path tells the caller there is nowhere to keep the store.
    return {};
  }
  return base / "clipview" / "resume";
}

bool ResumeStore::Load() {
  // Everything is reset first, so any early return leaves an empty store rather than earlier
  // contents.
  m_entries.clear();
  m_settings = PlayerSettings();
  m_window.reset();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(m_file, error);
  // An error from file_size counts as success only when the file plainly does not exist; a folder
  // in its place gives false.
  if (error) return !std::filesystem::exists(m_file, error) && !error;
  if (size > kMaxFileBytes) return false;
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return false;

  std::string line;
  if (!std::getline(in, line) || line != kHeader) return true;
  std::vector<Entry> entries;
  while (std::getline(in, line)) {
    const std::string_view text(line);
    // A file line attaches only to the entry read just before it, and only when the keys match;
    // one after another key's line is dropped.
    if (text.substr(0, kFileTag.size()) == kFileTag) {
      const std::string_view rest = text.substr(kFileTag.size());
      const std::size_t space = rest.find(' ');
      // next is the space after the duration; the path is the whole rest of the line, so its own
      // spaces survive.
      const std::size_t next = space == std::string_view::npos ? space : rest.find(' ', space + 1);
      if (next == std::string_view::npos || entries.empty() ||
          entries.back().key != rest.substr(0, space)) {
        continue;
      }
      const std::string_view duration = rest.substr(space + 1, next - space - 1);
      if (duration != "-") {
        // The duration goes through PageReport's position rules and must also be above zero; a bad
        // duration still leaves the path kept below.
        const PageReport report = PageReport::Parse("position:" + std::string(duration));
        if (report.kind == PageReport::Kind::Position && report.position > 0) {
          entries.back().duration = report.position;
        }
      }
      entries.back().path = std::string(rest.substr(next + 1));
      continue;
    }
    if (text.substr(0, kWindowTag.size()) == kWindowTag) {
      m_window = WindowPlacement::Parse(text.substr(kWindowTag.size()));
      continue;
    }
    if (text.substr(0, kSettingsTag.size()) == kSettingsTag) {
      if (auto settings = PlayerSettings::FromJson(text.substr(kSettingsTag.size()))) {
        m_settings = *settings;
      }
      continue;
    }
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || !IsKey(text.substr(0, space))) continue;
    // The whole rest after the first space must be a position: "5.000" passes, while "-3" and
    // "1e9" do not.
    const PageReport report = PageReport::Parse("position:" + line.substr(space + 1));
    if (report.kind != PageReport::Kind::Position) continue;
    entries.push_back({line.substr(0, space), report.position, std::nullopt, {}});
  }
  // A key written twice (by hand) counts once, at its latest place.
  for (const Entry& entry : entries) {
    // Replayed in file order, so a key seen twice ends at its later place, and more than
    // kMaxEntries keys evict the oldest as they would live.
    SetPosition(entry.key, entry.seconds);
    if (!entry.path.empty()) SetFile(entry.key, entry.path);
    if (entry.duration) SetDuration(entry.key, *entry.duration);
  }
  return true;
}

bool ResumeStore::Save() const {
  std::error_code error;
  // An existing folder is no error here, but a regular file standing where a folder must go is,
  // and Save then fails.
  std::filesystem::create_directories(m_file.parent_path(), error);
  if (error) return false;

  std::ostringstream text;
  // Settings are always written, even at their defaults; the window only when known.
  text << kHeader << '\n' << kSettingsTag << m_settings.ToJson() << '\n';
  if (m_window) text << kWindowTag << m_window->ToText() << '\n';
  for (const Entry& entry : m_entries) {
    text << entry.key << ' ' << Seconds(entry.seconds) << '\n';
    // "-" stands for an unknown length, so that the path always sits in the third place after the
    // tag.
    if (!entry.path.empty() || entry.duration) {
      text << kFileTag << entry.key << ' ' << (entry.duration ? Seconds(*entry.duration) : "-")
           << ' ' << entry.path << '\n';
    }
  }

  std::filesystem::path temporary = m_file;
  // The process id keeps two players saving at once from sharing one temporary file.
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Flushing before the state check catches write errors that would otherwise surface only when
    // the stream closes, unseen.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  // On failure the temporary file is removed, so none is left beside the store.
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
  // A bad key or position is dropped without any signal to the caller.
  if (!IsKey(key) || !std::isfinite(seconds) || seconds < 0 || seconds > PageReport::kMaxPosition) {
    return;
  }
  Entry moved{std::string(key), seconds, std::nullopt, {}};
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [key](const Entry& entry) { return entry.key == key; });
  if (found != m_entries.end()) {
    // The old entry's length and path move to the new place before it is erased, so a new position
    // keeps them.
    moved.duration = found->duration;
    moved.path = std::move(found->path);
    m_entries.erase(found);
  }
  // With the key already removed, the list holds at most kMaxEntries here; at exactly 2000, oldest
  // = 2000 - 2000 + 1 = 1, so one front entry goes and the push brings it back to 2000.
  if (m_entries.size() >= kMaxEntries) {
    const auto oldest = static_cast<std::ptrdiff_t>(m_entries.size() - kMaxEntries + 1);
    m_entries.erase(m_entries.begin(), m_entries.begin() + oldest);
  }
  m_entries.push_back(std::move(moved));
}

void ResumeStore::SetFile(std::string_view key, std::string_view path) {
  // A line break would split the store's line, so the path becomes empty while the key is still
  // remembered.
  if (path.find_first_of("\n\r") != std::string_view::npos) path = {};
  const std::optional<double> at = Position(key);
  // Setting the current position again, or 0 for a new key, makes this key the back entry; if
  // SetPosition refused the key, the back entry's key differs and the path is not written.
  SetPosition(key, at.value_or(0));
  if (!m_entries.empty() && m_entries.back().key == key) m_entries.back().path = std::string(path);
}

void ResumeStore::SetDuration(std::string_view key, double seconds) {
  // Unlike SetPosition this adds no entry and keeps the order, so a length for an unknown key is
  // dropped.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > PageReport::kMaxPosition) return;
  for (Entry& entry : m_entries) {
    if (entry.key == key) entry.duration = seconds;
  }
}

const ResumeStore::Entry* ResumeStore::FindPath(std::string_view path) const {
  if (path.empty()) return nullptr;
  // Searching from the back returns the most recently played of several keys that share a path.
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    if (entry->path == path) return &*entry;
  }
  return nullptr;
}

}  // namespace clip::state
