#include "player/course/SubtitleText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace clip::course {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kArrow = "-->";

// Length of the valid UTF-8 sequence at text[at], 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned value = 0;
  unsigned smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Valid UTF-8 with every stray byte replaced.
std::string RepairedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

// Converts with iconv; nothing when the encoding is unknown or the bytes do not fit it.
std::optional<std::string> Convert(std::string_view bytes, const char* from) {
  const iconv_t converter = ::iconv_open("UTF-8", from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // GB18030 and UTF-16 take at most two bytes per character up to U+FFFF and four beyond,
  // where UTF-8 needs at most three and four: twice the input is always room enough.
  std::vector<char> out(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outNext = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = ::iconv(converter, &in, &inLeft, &outNext, &outLeft);
  ::iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out.data(), static_cast<std::size_t>(outNext - out.data()));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string FormatTime(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// Cue text made safe for WebVTT: the SubRip styles <i>, <b> and <u> stay, other tags
// (<font color=...>) and override blocks ({\an8}) go, '&' and a stray '<' are escaped,
// and "-->" (which would end the cue's text) is broken up.
std::string CueText(std::string_view line) {
  static constexpr std::string_view kKept[] = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    if (c == '<') {
      bool kept = false;
      for (std::string_view tag : kKept) {
        if (line.size() - at >= tag.size()) {
          std::string lower(line.substr(at, tag.size()));
          for (char& l : lower) l = (l >= 'A' && l <= 'Z') ? static_cast<char>(l - 'A' + 'a') : l;
          if (lower == tag) {
            out += tag;
            at += tag.size();
            kept = true;
            break;
          }
        }
      }
      if (kept) continue;
      const std::size_t close = line.find('>', at);
      const bool isTag = close != std::string_view::npos && close > at + 1 &&
                         (line[at + 1] == '/' || (line[at + 1] >= 'a' && line[at + 1] <= 'z') ||
                          (line[at + 1] >= 'A' && line[at + 1] <= 'Z'));
      if (isTag) {
        at = close + 1;
      } else {
        out += "&lt;";
        ++at;
      }
    } else if (c == '{' && at + 1 < line.size() && line[at + 1] == '\\') {
      const std::size_t close = line.find('}', at);
      if (close == std::string_view::npos) {
        out += c;
        ++at;
      } else {
        at = close + 1;
      }
    } else if (c == '&') {
      out += "&amp;";
      ++at;
    } else if (c == '>') {
      out += "&gt;";
      ++at;
    } else {
      out += c;
      ++at;
    }
  }
  return out;
}

// The lines of text, with CRLF, CR and LF all ending a line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n' && text[at] != '\r') continue;
    lines.push_back(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A timing line "start --> end [settings]": both times in milliseconds.
bool ParseTiming(std::string_view line, long long& start, long long& end) {
  const std::size_t arrow = line.find(kArrow);
  if (arrow == std::string_view::npos) return false;
  std::string_view after = Trimmed(line.substr(arrow + kArrow.size()));
  after = after.substr(0, after.find_first_of(" \t"));
  const std::optional<long long> from = SubtitleText::ParseTime(Trimmed(line.substr(0, arrow)));
  const std::optional<long long> to = SubtitleText::ParseTime(after);
  if (!from || !to) return false;
  start = *from;
  end = *to;
  return true;
}

}  // namespace

std::optional<long long> SubtitleText::ParseTime(std::string_view text) {
  // Up to three colon-separated fields, the last with a fraction after ',' or '.'.
  long long fields[3] = {0, 0, 0};
  int count = 0;
  long long fraction = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t begin = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 6) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (at == begin || count == 3) return std::nullopt;
    fields[count++] = value;
    if (at < text.size() && text[at] == ':') {
      ++at;
      continue;
    }
    break;
  }
  if (count < 2) return std::nullopt;
  if (at < text.size() && (text[at] == ',' || text[at] == '.')) {
    ++at;
    const std::size_t begin = at;
    long long scale = 100;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (scale > 0) fraction += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == begin) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const long long hours = count == 3 ? fields[0] : 0;
  const long long minutes = fields[count - 2];
  const long long seconds = fields[count - 1];
  if (minutes > 59 || seconds > 59) return std::nullopt;
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
}

std::string SubtitleText::DecodeText(std::string_view bytes) {
  if (StartsWith(bytes, kUtf8Mark)) return RepairedUtf8(bytes.substr(kUtf8Mark.size()));
  if (StartsWith(bytes, kUtf16LeMark) || StartsWith(bytes, kUtf16BeMark)) {
    const char* encoding = StartsWith(bytes, kUtf16LeMark) ? "UTF-16LE" : "UTF-16BE";
    if (auto text = Convert(bytes.substr(2), encoding)) return *text;
  } else if (IsUtf8(bytes)) {
    return std::string(bytes);
  } else if (auto text = Convert(bytes, "GB18030")) {
    return *text;
  }
  return RepairedUtf8(bytes);
}

SubtitleText::Result SubtitleText::ToWebVtt(std::string_view bytes) {
  const std::string text = DecodeText(bytes.substr(0, kMaxFileBytes));
  const std::vector<std::string_view> lines = Lines(text);
  Result result;
  result.webVtt = "WEBVTT\n";
  // A WebVTT file loses its header block, styles, regions and cue settings; its cues take
  // the same path as SubRip ones (a cue identifier fits where SubRip has its number), but
  // their text is markup already and stays as written.
  std::size_t at = 0;
  const bool webVtt = !lines.empty() && StartsWith(lines[0], "WEBVTT");
  if (webVtt) {
    while (at < lines.size() && !IsBlank(lines[at])) ++at;
  }
  while (at < lines.size()) {
    while (at < lines.size() && IsBlank(lines[at])) ++at;
    const std::size_t blockStart = at;
    while (at < lines.size() && !IsBlank(lines[at])) ++at;
    // The block [blockStart, at): an optional number or identifier, the timing, the text.
    std::size_t timing = blockStart;
    long long start = 0;
    long long end = 0;
    bool timed = false;
    for (; timing < at && timing <= blockStart + 1; ++timing) {
      if (ParseTiming(lines[timing], start, end)) {
        timed = true;
        break;
      }
    }
    if (!timed || end < start || timing + 1 >= at) continue;
    result.webVtt += '\n';
    result.webVtt += FormatTime(start) + " --> " + FormatTime(end) + '\n';
    for (std::size_t line = timing + 1; line < at; ++line) {
      if (webVtt) {
        result.webVtt += lines[line];
      } else {
        result.webVtt += CueText(lines[line]);
      }
      result.webVtt += '\n';
    }
    ++result.cues;
  }
  return result;
}

}  // namespace clip::course
