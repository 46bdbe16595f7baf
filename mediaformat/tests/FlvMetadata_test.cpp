/*
 * Tests FlvMetadata against fixture files whose durations come from ffprobe, and against
 * hand-built AMF0 onMetaData payloads given straight to Parse. The helpers build payloads from
 * AMF0 pieces: a name is a two-byte big-endian length and its bytes, a string is marker 2 before a
 * name, a number is marker 0 before an eight-byte big-endian double, and an object or ECMA array
 * is closed by the 0,0,9 end marker. Each case states whether the payload counts as metadata at
 * all, whether it carries its own keyframe index, and the duration in milliseconds expected from
 * it.
 */
#include "mediaformat/FlvMetadata.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mediaformat/tests/MemoryMedia.h"

namespace clip::mediaformat {

namespace {

using Bytes = std::vector<std::uint8_t>;

// AMF0 pieces for hand-made onMetaData payloads.
Bytes Name(const std::string& text) {
  // Reserved whole: GCC's optimiser warns of bounds in the growth of a vector filled piece
  // by piece (-Warray-bounds), which cannot be crossed.
  Bytes out;
  out.reserve(2 + text.size());
  // The length goes high byte first; a name of 300 bytes starts 0x01, 0x2C.
  out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
Bytes String(const std::string& text) {
  Bytes out{2};
  const Bytes name = Name(text);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}
// Marker 0, then the double's bits most significant byte first: 1.0 gives 0x3F, 0xF0 and six
// zeros.
Bytes Number(double value) {
  Bytes out{0};
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(bits >> shift));
  return out;
}
Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// An empty name followed by marker 9 ends an object or an ECMA array.
const Bytes kObjectEnd{0, 0, 9};
// onMetaData as an ECMA array (as ffmpeg writes it) holding the given properties.
Bytes OnMetaData(const std::vector<Bytes>& properties) {
  // Marker 8 and a four-byte count of 1 open the ECMA array; the count stays 1 whatever the number
  // of properties passed.
  return Join({String("onMetaData"), {8, 0, 0, 0, 1}, Join(properties), kObjectEnd});
}

// Drops the last count bytes, to cut a payload inside its final value; count must not exceed the
// payload's size.
Bytes CutShort(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// The play times are ffprobe's, so the expected values do not come from the code under test.
TEST(FlvMetadataTest, FixturesTellTheirIndexAndDurationWhateverTheirWriter) {
  struct Case {
    const char* fixture;
    bool own_index;
    std::uint64_t duration_ms;
  };
  const Case cases[] = {
      {"keyframes.flv", false, 8200},         // ffmpeg: no index
      {"keyframes-indexed.flv", true, 7900},  // a metadata tool's index, an object
      {"keyframes-ecma.flv", true, 3700},     // GStreamer's index, an ECMA array
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const MemoryMedia media = MemoryMedia::Fixture(c.fixture);
    ASSERT_FALSE(media.bytes.empty());
    // Reads in pieces of 5 bytes, so the script tag must be put together across short reads.
    const auto metadata = FlvMetadata::Read(media.Reader(5), media.Size());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->own_keyframe_index, c.own_index);
    ASSERT_TRUE(metadata->duration_ms.has_value());
    // The duration must lie within 1 ms of ffprobe's figure.
    EXPECT_NEAR(static_cast<double>(*metadata->duration_ms), static_cast<double>(c.duration_ms), 1);
  }
  const MemoryMedia mp4 = MemoryMedia::Fixture("keyframes.mp4");
  // An MP4 gives no metadata at all, not an empty one.
  EXPECT_FALSE(FlvMetadata::Read(mp4.Reader(), mp4.Size()).has_value());
  // Cut inside the script tag: no metadata rather than half of it.
  const MemoryMedia cut = MemoryMedia::Fixture("keyframes-ecma.flv").CutAt(100);
  EXPECT_FALSE(FlvMetadata::Read(cut.Reader(), cut.Size()).has_value());
}

TEST(FlvMetadataTest, PayloadsAreReadAsFarAsTheyAreWellFormed) {
  // A keyframes property holding an object (marker 3) whose times are an empty strict array
  // (marker 10, count 0); cases use it to see whether the own index is found.
  const Bytes index_object =
      Join({Name("keyframes"), {3}, Name("times"), {10, 0, 0, 0, 0}, kObjectEnd});
  struct Case {
    const char* what;
    Bytes payload;
    bool is_metadata;
    bool own_index;
    std::optional<std::uint64_t> duration_ms;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A duration of 12.5 s gives 12500 ms; zero, negative, NaN, text and 1e10 s durations leave it
  // empty while the payload still counts as metadata, and an unknown marker stops the reading
  // there, so the index after it is not seen.
  const Case cases[] = {
      {"index object and duration", OnMetaData({index_object, Name("duration"), Number(12.5)}),
       true, true, 12500},
      {"index as ECMA array",
       OnMetaData({Name("keyframes"), {8, 0, 0, 0, 0}, kObjectEnd, Name("duration"), Number(1)}),
       true, true, 1000},
      {"metadata as an object",
       Join({String("onMetaData"), {3}, Name("duration"), Number(2), kObjectEnd}), true, false,
       2000},
      {"keyframes of another type", OnMetaData({Name("keyframes"), String("no")}), true, false,
       std::nullopt},
      {"duration as text", OnMetaData({Name("duration"), String("12")}), true, false, std::nullopt},
      {"negative duration", OnMetaData({Name("duration"), Number(-3)}), true, false, std::nullopt},
      {"zero duration", OnMetaData({Name("duration"), Number(0)}), true, false, std::nullopt},
      {"NaN duration", OnMetaData({Name("duration"), Number(nan)}), true, false, std::nullopt},
      {"duration of centuries", OnMetaData({Name("duration"), Number(1e10)}), true, false,
       std::nullopt},
      {"unknown marker before the index",
       OnMetaData({Name("odd"), {0x42}, index_object, Name("duration"), Number(1)}), true, false,
       std::nullopt},
      {"cut inside the duration", CutShort(OnMetaData({Name("duration"), Number(1)}), 8), true,
       false, std::nullopt},
      {"another script tag", Join({String("onCuePoint"), {8, 0, 0, 0, 0}, kObjectEnd}), false,
       false, std::nullopt},
      {"empty", {}, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto metadata = FlvMetadata::Parse(c.payload.data(), c.payload.size());
    // Only a payload read as metadata has its index flag and duration compared.
    ASSERT_EQ(metadata.has_value(), c.is_metadata);
    if (!metadata) continue;
    EXPECT_EQ(metadata->own_keyframe_index, c.own_index);
    EXPECT_EQ(metadata->duration_ms, c.duration_ms);
  }
}

}  // namespace

}  // namespace clip::mediaformat
