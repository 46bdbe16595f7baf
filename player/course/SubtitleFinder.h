#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clip::course {

// Which subtitle files belong to a video: those with the video's base name, the name
// without ".frmv" and without its media extension. For "第1课.flv.frmv" that is
// "第1课.srt", "第1课.flv.srt", "第1课.zh.srt", "第1课.zh-CN.vtt", "第1课.flv.zh.srt", and
// each of those sealed ("第1课.srt.frmv"); never "第10课.srt".
class SubtitleFinder {
 public:
  // Tracks offered for one video at most.
  static constexpr std::size_t kMaxTracks = 16;
  // Longest language or name tag taken from a subtitle file name, in bytes.
  static constexpr std::size_t kMaxTagBytes = 32;

  // One subtitle file that belongs to the video.
  struct Track {
    std::string file;   // its name in the folder
    std::string label;  // the tag between base name and extension ("zh-CN"), or empty
    std::string name;   // what the viewer sees: the tag's language ("中文"), or "默认"
  };

  // The video's base name: "第1课" for "第1课.flv.frmv", "a.b" for "a.b.mp4".
  static std::string_view BaseName(std::string_view mediaName);
  // The tracks among subtitleNames that belong to mediaName, in the order offered: those
  // in the viewer's language (a tag such as "zh-CN"; empty: unknown), closest first, then the
  // untagged ones, then the rest, each group in the order given. Names that would repeat are
  // numbered ("默认", "默认 2").
  static std::vector<Track> Find(std::string_view mediaName,
                                 const std::vector<std::string>& subtitleNames,
                                 std::string_view viewerLanguage = {});
};

}  // namespace clip::course
