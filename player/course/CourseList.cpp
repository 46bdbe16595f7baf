/*
 * Reads and writes the course file's line format and resolves the names it lists. Writing takes
 * the sealed media and sealed subtitles from a MediaFolder listing and pairs them through
 * SubtitleFinder. It keeps only names that IsSafeName accepts and percent-encodes each one.
 * WriteBeside stores the text under a temporary name and then renames it into place. Reading
 * reverses Encode with Decode, checks each name with the same IsSafeName and enforces the size,
 * lesson and subtitle bounds.
 */
#include "player/course/CourseList.h"

#include <cctype>
#include <fstream>
#include <system_error>

#include "player/course/SubtitleFinder.h"

namespace clip::course {

namespace {

// The RFC 3986 unreserved set; Encode escapes everything else except '/'.
bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sealed means the name ends with the seal suffix in any letter case, so stripping the suffix
// shortens the name.
bool IsSealed(std::string_view name) {
  return MediaFolder::WithoutSealSuffix(name).size() < name.size();
}

bool IsAddress(std::string_view path) {
  const auto starts = [&](std::string_view scheme) {
    if (path.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(path[i])) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

std::string Line(std::size_t number, std::string_view what) {
  return "line " + std::to_string(number) + " " + std::string(what);
}

}  // namespace

std::string CourseList::Encode(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || c == '/') {
      out += ch;
    } else {
      out += '%';
      // High nibble first, in upper-case hex: a space (0x20) becomes %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool CourseList::Decode(std::string_view encoded, std::string* name) {
  name->clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      *name += encoded[i];
      continue;
    }
    // An escape needs two more characters: "%4" at the end fails, while "%41" gives A.
    if (i + 2 >= encoded.size()) return false;
    const int high = HexValue(encoded[i + 1]);
    const int low = HexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return false;
    *name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool CourseList::IsSafeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  // Splitting on '/' turns a trailing or doubled slash into an empty segment, so "a//b" and "a/"
  // fail just as ".." does.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string_view segment =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string CourseList::Write(const std::vector<Lesson>& lessons) {
  std::string text(kFirstLine);
  text += '\n';
  for (const Lesson& lesson : lessons) {
    // An unsafe lesson name drops its subtitles with it, so none of them lands under the previous
    // lesson.
    if (!IsSafeName(lesson.name)) continue;
    text += "lesson " + Encode(lesson.name) + '\n';
    for (const std::string& subtitle : lesson.subtitles) {
      if (IsSafeName(subtitle)) text += "subtitle " + Encode(subtitle) + '\n';
    }
  }
  return text;
}

std::vector<CourseList::Lesson> CourseList::FromFolder(const MediaFolder& folder) {
  std::vector<std::string> sealed_subtitles;
  for (const std::string& name : folder.Subtitles()) {
    if (IsSealed(name)) sealed_subtitles.push_back(name);
  }
  std::vector<Lesson> lessons;
  for (const std::string& name : folder.Media()) {
    if (!IsSealed(name)) continue;
    Lesson lesson{name, {}};
    // Subtitles are drawn only from the sealed ones, in the order SubtitleFinder::Find returns
    // them for this lesson.
    for (const SubtitleFinder::Track& track : SubtitleFinder::Find(name, sealed_subtitles)) {
      lesson.subtitles.push_back(track.file);
    }
    lessons.push_back(std::move(lesson));
  }
  return lessons;
}

bool CourseList::WriteBeside(const std::filesystem::path& folder, std::size_t* count) {
  namespace fs = std::filesystem;
  const std::vector<Lesson> lessons = FromFolder(MediaFolder::Read(folder));
  if (count != nullptr) *count = lessons.size();
  // With no sealed lesson nothing is written and any existing course file stays as it is, yet the
  // call still reports success.
  if (lessons.empty()) return true;
  const fs::path partial = folder / ("." + std::string(kFileName) + ".part");
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << Write(lessons);
  file.close();
  std::error_code error;
  // The rename runs only when every byte was written. On any failure the part file is removed, and
  // the removal's own result overwrites error, which is then ignored.
  if (!file.fail()) fs::rename(partial, folder / kFileName, error);
  if (file.fail() || error) {
    fs::remove(partial, error);
    return false;
  }
  return true;
}

bool CourseList::Read(std::string_view text, std::vector<Lesson>* lessons, std::string* error) {
  lessons->clear();
  const auto fail = [&](std::string why) {
    lessons->clear();
    *error = std::move(why);
    return false;
  };
  // The size bound is checked before any line is split.
  if (text.size() > kMaxBytes) return fail("the course file is larger than 1 MiB");
  std::size_t number = 0;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kFirstLine)
        return fail("not a course file (its first line is not clip-course 1)");
      first = false;
      continue;
    }
    // Blank and '#' lines are skipped only after the first line, which must match exactly.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string_view kind = line.substr(0, space);
    if (space == std::string_view::npos || (kind != "lesson" && kind != "subtitle")) {
      return fail(Line(number, "is neither a lesson nor a subtitle"));
    }
    std::string name;
    if (!Decode(line.substr(space + 1), &name)) return fail(Line(number, "has a bad % escape"));
    if (!IsSafeName(name)) return fail(Line(number, "names a file outside the course's folder"));
    if (kind == "lesson") {
      if (lessons->size() == kMaxLessons) return fail("the course lists too many lessons");
      lessons->push_back({std::move(name), {}});
    } else if (lessons->empty()) {
      return fail(Line(number, "is a subtitle before any lesson"));
    } else if (lessons->back().subtitles.size() < kMaxSubtitles) {
      lessons->back().subtitles.push_back(std::move(name));
    }
  }
  // first stays true only for empty text, since every line either clears it or fails.
  if (first) return fail("not a course file (it is empty)");
  if (lessons->empty()) return fail("the course file lists no lessons");
  return true;
}

std::string CourseList::Resolve(std::string_view course, std::string_view name) {
  if (IsAddress(course)) {
    const std::size_t query = course.find_first_of("?#");
    const std::string_view path = course.substr(0, query);
    return std::string(path.substr(0, path.rfind('/') + 1)) + Encode(name);
  }
  const std::size_t slash = course.rfind('/');
  // Local names stay unencoded, and a course path without a slash gives name alone.
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(course.substr(0, slash + 1)) + std::string(name);
}

bool CourseList::IsCourseFileName(std::string_view path) {
  if (IsAddress(path)) path = path.substr(0, path.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == kFileName;
}

}  // namespace clip::course
