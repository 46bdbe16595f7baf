#pragma once
#include <array>
#include <string_view>

namespace clip::state {

// The messages the page sends the host through window.external.onJsFuncClick. The page's
// host-messages.js holds the same table, and a test compares the two. A message is its text
// alone, or its text followed by one field ("position:12.5").
enum class PageField {
  None,     // the text alone: "ready"
  Seconds,  // decimal seconds, up to 3 decimals: "position:12.5"
  Json,     // a JSON object: "settings:{...}"
  Index,    // a decimal index into a list the host handed in: "play:3"
};

struct PageMessage {
  std::string_view text;
  PageField field;
};

namespace page_message {
// The page can take playMovie.
inline constexpr std::string_view kReady = "ready";
// Picked in the page's right-click menu.
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kOpenUrl = "openurl";
inline constexpr std::string_view kAbout = "about";
inline constexpr std::string_view kMachineCode = "machinecode";
// The file waiting for its password is to be asked for again.
inline constexpr std::string_view kUnlock = "unlock";
// Where playback stands, and the length of the file playing.
inline constexpr std::string_view kPosition = "position:";
inline constexpr std::string_view kDuration = "duration:";
// The viewer's volume, mute and speed.
inline constexpr std::string_view kSettings = "settings:";
// A file of the playlist, and one of the recent files, to open.
inline constexpr std::string_view kPlay = "play:";
inline constexpr std::string_view kResume = "resume:";
// Around the countdown to the next file.
inline constexpr std::string_view kCountdownOn = "countdown:on";
inline constexpr std::string_view kCountdownOff = "countdown:off";
}  // namespace page_message

inline constexpr std::array kPageMessages{
    PageMessage{page_message::kReady, PageField::None},
    PageMessage{page_message::kOpen, PageField::None},
    PageMessage{page_message::kOpenUrl, PageField::None},
    PageMessage{page_message::kAbout, PageField::None},
    PageMessage{page_message::kMachineCode, PageField::None},
    PageMessage{page_message::kUnlock, PageField::None},
    PageMessage{page_message::kPosition, PageField::Seconds},
    PageMessage{page_message::kDuration, PageField::Seconds},
    PageMessage{page_message::kSettings, PageField::Json},
    PageMessage{page_message::kPlay, PageField::Index},
    PageMessage{page_message::kResume, PageField::Index},
    PageMessage{page_message::kCountdownOn, PageField::None},
    PageMessage{page_message::kCountdownOff, PageField::None},
};

// The field's name in the page's table.
constexpr std::string_view PageFieldName(PageField field) {
  switch (field) {
    case PageField::None:
      return "none";
    case PageField::Seconds:
      return "seconds";
    case PageField::Json:
      return "json";
    case PageField::Index:
      return "index";
  }
  return "none";
}

}  // namespace clip::state
