/*
 * Tests that subtitle bytes in several encodings and both formats become the expected WebVTT and
 * cue count, and how single time strings are parsed or refused.
 */
#include "player/course/SubtitleText.h"

#include <gtest/gtest.h>

#include <string>

namespace clip::course {
namespace {

// The text as UTF-16 little-endian bytes behind their byte order mark.
std::string Utf16Le(std::u16string_view text) {
  // The bytes FF FE at the start mark the text as UTF-16 little-endian.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first. Each char16_t is written as it stands, so a surrogate pair would pass
    // through as two units.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// One file of the table: a label for failure messages, the input bytes, the exact expected WebVTT
// and the cue count.
struct Case {
  const char* what;
  std::string bytes;
  std::string webVtt;
  std::size_t cues;
};

// GB18030 bytes come from Python's codecs ("你好，世界".encode("gb18030")).
const Case kCases[] = {
    {"UTF-8 with a byte order mark and CRLF lines",
     "\xEF\xBB\xBF"
     "1\r\n00:00:01,000 --> 00:00:02,500\r\n你好\r\n\r\n"
     "2\r\n00:00:03,000 --> 00:00:04,000\r\n第二行\r\n第三行\r\n",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n你好\n\n"
     "00:00:03.000 --> 00:00:04.000\n第二行\n第三行\n",
     2},
    {"GB18030 without a mark",
     "1\n00:00:01,000 --> 00:00:02,000\n\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\n",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n你好，世界\n", 1},
    {"UTF-16 little-endian with its mark", Utf16Le(u"1\n00:00:01,000 --> 00:00:02,000\n你好\n"),
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n你好\n", 1},
    {"broken cues are skipped: no timing, bad time, end before start, no text",
     "1\nnot a time\ntext\n\n2\n00:00:01,000 --> 00:61:00,000\nx\n\n"
     "3\n00:00:05,000 --> 00:00:04,000\ny\n\n4\n00:00:06,000 --> 00:00:07,000\n\n"
     "5\n00:00:08,000 --> 00:00:09,000\nkept\n",
     "WEBVTT\n\n00:00:08.000 --> 00:00:09.000\nkept\n", 1},
    {"empty file", "", "WEBVTT\n", 0},
    {"lone CR line ends, short times and one-digit fractions", "1\r00:01,5 --> 1:02:03.45\rshort\r",
     "WEBVTT\n\n00:00:01.500 --> 01:02:03.450\nshort\n", 1},
    {"SubRip styles kept, other tags, overrides and stray markup escaped",
     "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<I>a</i> <font color=\"red\">b</font> 1 < 2 & x --> "
     "y\n",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<i>a</i> b 1 &lt; 2 &amp; x --&gt; y\n", 1},
    {"WebVTT keeps its cue text and drops header and notes",
     "WEBVTT - title\nKind: captions\n\nNOTE about\n\nid-1\n00:01.000 --> 00:02.000 align:start\n"
     "<c.yellow>a &amp; b</c>\n",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<c.yellow>a &amp; b</c>\n", 1},
    {"bytes that are neither UTF-8 nor GB18030 are replaced",
     "1\n00:00:01,000 --> 00:00:02,000\nA\xFF"
     "B\n",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA\xEF\xBF\xBD"
     "B\n",
     1},
};

// Both the text and the count are checked, so a skipped cue must also leave the count.
TEST(SubtitleText, ConvertsEachFileOfTheTable) {
  for (const Case& c : kCases) {
    const SubtitleText::Result result = SubtitleText::ToWebVtt(c.bytes);
    EXPECT_EQ(result.webVtt, c.webVtt) << c.what;
    EXPECT_EQ(result.cues, c.cues) << c.what;
  }
}

TEST(SubtitleText, ParsesTimesAndRefusesWhatIsNotOne) {
  // One hour, two minutes, 3.456 s: 3600000 + 120000 + 3000 + 456 = 3723456 ms.
  EXPECT_EQ(SubtitleText::ParseTime("01:02:03,456"), 3723456);
  // A one-digit fraction means tenths, so "02:03.4" is 120000 + 3000 + 400 = 123400 ms.
  EXPECT_EQ(SubtitleText::ParseTime("02:03.4"), 123400);
  // Hours are not limited to two digits.
  EXPECT_EQ(SubtitleText::ParseTime("100:00:00,000"), 360000000);
  // Refused are a missing field, four fields, seconds of 60, an empty or non-digit fraction and a
  // sign.
  for (const char* bad :
       {"", "1", "1:2:3:4", "00:00:60,000", "00:00:01,", "a:00", "00:00:01,0x", "-1:00"}) {
    EXPECT_FALSE(SubtitleText::ParseTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace clip::course
