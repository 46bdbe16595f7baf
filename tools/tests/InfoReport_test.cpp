/*
 * Pins the exact text and JSON that InfoReport produces from FileProbe values built by hand, and
 * tests JsonQuote on its own. Text prints one labelled line per field, with "unknown" for what is
 * missing. JSON prints one object per file, with null for the same gaps and only name and error
 * for files that could not be read. Bytes that are not UTF-8 become replacement characters.
 */
#include "tools/InfoReport.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <random>
#include <sstream>
#include <string>

#include "tools/JsonText.h"

namespace clip::tool {

namespace {

// The numbers agree with one another: 1072 is 1000 media bytes plus a delta of 72, and the body
// start of 168 is a 136-byte head after a 32-byte header.
FileProbe ProtectedFile() {
  FileProbe file;
  file.path = "film.flv.frmv";
  file.file_size = 1072;
  file.is_protected = true;
  file.version = 1;
  file.head_length = 136;
  file.head_decrypts = true;
  file.head_media_bytes = 96;
  file.media_size = 1000;
  file.body_start = 168;
  file.offset_delta = 72;
  file.media = MediaKind::kFlv;
  return file;
}

// A protected file whose head did not decrypt, so its media fields are left empty. The quotes in
// its name test escaping in JSON.
FileProbe DamagedFile() {
  FileProbe file;
  file.path = "bad \"name\".frmv";
  file.file_size = 100;
  file.is_protected = true;
  file.version = 1;
  file.head_length = 136;
  file.notes = {"cut short", "does not decrypt"};
  return file;
}

// Labels are padded to one column, and each note gets its own line after the fixed fields.
TEST(InfoReportTest, TextShowsEveryNumberOrSaysItIsUnknown) {
  EXPECT_EQ(InfoReport::Text(ProtectedFile()),
            "film.flv.frmv: protected\n"
            "  file size:     1072\n"
            "  version:       1\n"
            "  head length:   136\n"
            "  head decrypts: yes\n"
            "  media size:    1000\n"
            "  body start:    168\n"
            "  offset delta:  72\n"
            "  media:         FLV\n");
  EXPECT_EQ(InfoReport::Text(DamagedFile()),
            "bad \"name\".frmv: protected\n"
            "  file size:     100\n"
            "  version:       1\n"
            "  head length:   136\n"
            "  head decrypts: no\n"
            "  media size:    unknown\n"
            "  body start:    unknown\n"
            "  offset delta:  unknown\n"
            "  media:         unknown\n"
            "  note:          cut short\n"
            "  note:          does not decrypt\n");
}

TEST(InfoReportTest, UnknownVersionIsToldOnTheFirstLine) {
  FileProbe file = DamagedFile();
  file.version = 2;
  file.unknown_version = true;
  // When unknown_version is set, the first line carries the version; only that line is compared.
  file.head_length.reset();
  file.notes = {"version 2"};
  EXPECT_EQ(InfoReport::Text(file).substr(0, InfoReport::Text(file).find('\n')),
            "bad \"name\".frmv: protected, unknown version 2");
}

// A name that is not UTF-8 keeps its bytes in a second field; other names get none.
TEST(InfoReportTest, JsonNamesThatAreNotUtf8AlsoComeInBase64) {
  FileProbe odd;
  // 0xFF never appears in UTF-8, so this path gets the base64 field holding its raw bytes. The
  // other path is valid UTF-8 whose text merely looks like an escape.
  odd.path = "bad\xff.frmv";
  odd.error = "gone";
  FileProbe fine;
  fine.path = "\xE4\xB8\xAD \\ufffd.flv";
  fine.error = "gone";
  // The literal backslash in the second name is written as two, so it cannot be read as the
  // replacement character that the first name's bad byte became.
  EXPECT_EQ(InfoReport::Json({odd, fine}),
            "[\n"
            "  {\"file\": \"bad\\ufffd.frmv\", \"file_base64\": \"YmFk/y5mcm12\", "
            "\"error\": \"gone\"},\n"
            "  {\"file\": \"\xE4\xB8\xAD \\\\ufffd.flv\", \"error\": \"gone\"}\n"
            "]\n");
}

TEST(InfoReportTest, JsonHasOneObjectPerFileWithNullForTheUnknown) {
  FileProbe plain;
  plain.path = "a.mp4";
  plain.file_size = 10;
  plain.media_size = 10;
  plain.media = MediaKind::kMp4;
  FileProbe missing;
  missing.path = "gone";
  missing.error = "No such file or directory";

  // The plain file has no version or head fields at all rather than nulls, and the unreadable one
  // has only its name and error.
  EXPECT_EQ(InfoReport::Json({ProtectedFile(), DamagedFile(), plain, missing}),
            "[\n"
            "  {\"file\": \"film.flv.frmv\", \"protected\": true, \"file_size\": 1072, "
            "\"version\": 1, \"head_length\": 136, \"head_decrypts\": true, \"media_size\": 1000, "
            "\"body_start\": 168, \"offset_delta\": 72, \"media\": \"FLV\", \"notes\": []},\n"
            "  {\"file\": \"bad \\\"name\\\".frmv\", \"protected\": true, \"file_size\": 100, "
            "\"version\": 1, \"head_length\": 136, \"head_decrypts\": false, \"media_size\": null, "
            "\"body_start\": null, \"offset_delta\": null, \"media\": \"unknown\", "
            "\"notes\": [\"cut short\", \"does not decrypt\"]},\n"
            "  {\"file\": \"a.mp4\", \"protected\": false, \"file_size\": 10, \"media_size\": 10, "
            "\"media\": \"MP4/F4V\"},\n"
            "  {\"file\": \"gone\", \"error\": \"No such file or directory\"}\n"
            "]\n");
  // An empty list still prints the brackets.
  EXPECT_EQ(InfoReport::Json({}), "[]\n");
}

TEST(InfoReportTest, FlvMediaShowsItsKeyframeIndex) {
  FileProbe indexed;
  indexed.path = "a.flv";
  indexed.file_size = 500;
  indexed.media_size = 500;
  indexed.media = MediaKind::kFlv;
  indexed.own_keyframe_index = true;
  indexed.keyframes = 12;
  FileProbe broken = indexed;
  broken.path = "b.flv";
  broken.own_keyframe_index = false;
  broken.keyframes = std::nullopt;

  // The plain file's text shows the file size and media kind but no media size line, and the FLV
  // index lines follow the media line.
  EXPECT_EQ(InfoReport::Text(indexed),
            "a.flv: plain\n"
            "  file size:     500\n"
            "  media:         FLV\n"
            "  own index:     yes\n"
            "  keyframes:     12\n");
  // Only the lines from "  own" onwards are compared.
  EXPECT_EQ(InfoReport::Text(broken).substr(InfoReport::Text(broken).find("  own")),
            "  own index:     no\n"
            "  keyframes:     unknown\n");
  EXPECT_EQ(
      InfoReport::Json({indexed, broken}),
      "[\n"
      "  {\"file\": \"a.flv\", \"protected\": false, \"file_size\": 500, \"media_size\": 500, "
      "\"media\": \"FLV\", \"own_keyframe_index\": true, \"keyframes\": 12},\n"
      "  {\"file\": \"b.flv\", \"protected\": false, \"file_size\": 500, \"media_size\": 500, "
      "\"media\": \"FLV\", \"own_keyframe_index\": false, \"keyframes\": null}\n"
      "]\n");
}

// Parsed back by an independent JSON reader, any text comes out as it went in.
TEST(JsonQuoteTest, ValidTextSurvivesAJsonReader) {
  std::mt19937 random(11);
  // The pieces mix quote, backslash, control bytes, DEL, slash and one-, two-, three- and
  // four-byte UTF-8, so twelve random picks per round give many escaping combinations.
  const std::string pieces[] = {"a",  "\"",       "\\",           "\n",
                                "\t", "\x01",     "\x1f",         "\x7f",
                                "/",  "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x8E\xAC",
                                " "};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += pieces[random() % std::size(pieces)];
    std::istringstream json("{\"v\": " + JsonQuote(text) + "}");
    boost::property_tree::ptree tree;
    // An unparsable quote ends the test at once, printing the quoted text that failed.
    ASSERT_NO_THROW(boost::property_tree::read_json(json, tree)) << JsonQuote(text);
    EXPECT_EQ(tree.get<std::string>("v"), text);
  }
}

TEST(JsonQuoteTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each byte that cannot start or continue a valid sequence becomes one replacement character:
  // the overlong form gives two, the surrogate three and the value past U+10FFFF four. Valid UTF-8
  // passes through unescaped.
  const Case cases[] = {
      {"\xFF", "\"\\ufffd\""},
      {"a\xC3", "\"a\\ufffd\""},                                 // cut-off sequence
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong '/'
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out);
}

}  // namespace

}  // namespace clip::tool
