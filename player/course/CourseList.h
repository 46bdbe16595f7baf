#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "player/course/MediaFolder.h"

namespace clip::course {

// The course file: the sealed lessons of a folder in order, each with its sealed subtitles,
// written beside them so that one address (or one local path) opens the whole course as a
// playlist. Plain text a person reads in a browser or an editor, one file per line:
//
//   clip-course 1
//   lesson 01%20Intro.flv.frmv
//   subtitle 01%20Intro.zh.srt.frmv
//   lesson 02.flv.frmv
//
// A subtitle line belongs to the lesson line above it. Names are relative to the course
// file's folder and percent-encoded, so that spaces, line breaks and any other byte keep to
// one line and the line is the name's address part as it is. Reading is bounded (size,
// lessons, subtitles, name length) and refuses any name that could leave the course's
// folder: absolute, "..", "." or empty segments, a backslash, control bytes.
class CourseList {
 public:
  // The name the course file has beside the lessons.
  static constexpr std::string_view kFileName = "course.txt";
  // The first line, naming the format and its version.
  static constexpr std::string_view kFirstLine = "clip-course 1";
  // Largest course file read, in bytes.
  static constexpr std::size_t kMaxBytes = 1 << 20;
  // As many lessons as a folder lists.
  static constexpr std::size_t kMaxLessons = MediaFolder::kMaxFiles;
  // Subtitle files kept for one lesson.
  static constexpr std::size_t kMaxSubtitles = 16;
  // Longest name, decoded, in bytes.
  static constexpr std::size_t kMaxNameBytes = 1024;

  struct Lesson {
    std::string name;
    std::vector<std::string> subtitles;
    bool operator==(const Lesson&) const = default;
  };

  // The course file's text for lessons (names that are not safe are left out).
  static std::string Write(const std::vector<Lesson>& lessons);
  // The sealed lessons of folder in its order, each with its sealed subtitles.
  static std::vector<Lesson> FromFolder(const MediaFolder& folder);
  // Writes the course file of folder's sealed lessons into folder, whole or not at all (a
  // reader meanwhile sees the old one or the new one); none when it holds no sealed lesson.
  // False when it cannot be written. lessons, when given, is told how many it lists.
  static bool WriteBeside(const std::filesystem::path& folder, std::size_t* lessons = nullptr);
  // The lessons of a course file's text; false with error set (a sentence naming the line)
  // when the text is not a course file or breaks a bound or holds an unsafe name.
  static bool Read(std::string_view text, std::vector<Lesson>* lessons, std::string* error);

  // True for a relative name that stays inside the course's folder.
  static bool IsSafeName(std::string_view name);
  // name with every byte but letters, digits, "-._~" and "/" as %XX.
  static std::string Encode(std::string_view name);
  // The bytes %XX stands for; false on a bad escape.
  static bool Decode(std::string_view encoded, std::string* name);
  // Where name is, for a course file at course (an http(s) address or a local path): the
  // course file's folder joined with name, encoded in an address. A query string or
  // fragment of the course file's address is not carried over.
  static std::string Resolve(std::string_view course, std::string_view name);
  // True when path's last segment is the course file's name (an address's query aside).
  static bool IsCourseFileName(std::string_view path);
};

}  // namespace clip::course
