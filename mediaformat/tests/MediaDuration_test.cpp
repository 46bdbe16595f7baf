/*
 * Checks MediaDuration::FromHeaders on stored fixtures and on MP4 media assembled box by box,
 * expecting whole milliseconds or nothing. All reads go through a MemoryMedia reader that yields
 * at most seven bytes per call, so every field has to be gathered across short reads. A damaged
 * size and every truncation must give no duration rather than a wrong one.
 */
#include "mediaformat/MediaDuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediaformat/Mp4MovieHeader.h"
#include "mediaformat/tests/MemoryMedia.h"

namespace clip::mediaformat {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Version 1 stores the times and duration in eight bytes and any other version in four. The flags
// and both times are zero.
Bytes MovieHeader(int version, std::uint32_t scale, std::uint64_t duration) {
  Bytes body{static_cast<std::uint8_t>(version), 0, 0, 0};
  const int time_bytes = version == 1 ? 8 : 4;
  PutBigEndian(body, 0, 2 * time_bytes);  // creation and modification
  PutBigEndian(body, scale, 4);
  PutBigEndian(body, duration, time_bytes);
  body.resize(body.size() + 80);  // rate, volume, matrix and the rest, unread
  return Box("mvhd", body);
}

std::optional<std::uint64_t> DurationOf(const MemoryMedia& media) {
  return MediaDuration::FromHeaders(media.Reader(7), media.Size());
}

TEST(MediaDurationTest, FixturesGiveTheDurationFfprobeReports) {
  EXPECT_EQ(DurationOf(MemoryMedia::Fixture("keyframes.mp4")), 8000u);
  EXPECT_EQ(DurationOf(MemoryMedia::Fixture("keyframes-ecma.flv")), 3700u);
  EXPECT_EQ(DurationOf(MemoryMedia{{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}}), std::nullopt);
  EXPECT_EQ(DurationOf(MemoryMedia{Bytes(64, 0x47)}), std::nullopt);  // neither FLV nor MP4
  EXPECT_EQ(DurationOf(MemoryMedia{}), std::nullopt);
}

TEST(MediaDurationTest, MovieHeaderIsFoundWhereverTheMovieBoxLies) {
  const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const Bytes mdat = Box("mdat", Bytes(5000, 0xAB));
  const Bytes trak = Box("trak", Bytes(40, 0));
  struct Case {
    const char* what;
    Bytes media;
    std::optional<std::uint64_t> duration_ms;
  };
  // Expected values are duration over scale in milliseconds, rounded down: 7200/600 gives 12000
  // and 10/3 gives 3333. Zero, 0xFFFFFFFF in version 0, a zero scale and an unknown version give
  // none. 2^63-1 seconds would pass 64 bits once counted in milliseconds.
  const Case cases[] = {
      {"movie first, version 0", Join({ftyp, Box("moov", MovieHeader(0, 600, 7200)), mdat}), 12000},
      {"movie after the data, version 1",
       Join({ftyp, mdat, Box("moov", Join({trak, MovieHeader(1, 90000, 90000ull * 3600 * 2)}))}),
       7200000},
      {"data with a 64-bit size",
       Join({ftyp, Box("mdat", Bytes(300, 1), true), Box("moov", MovieHeader(0, 1000, 2500))}),
       2500},
      {"fractional milliseconds", Join({ftyp, Box("moov", MovieHeader(0, 3, 10))}), 3333},
      {"no movie box", Join({ftyp, mdat}), std::nullopt},
      {"movie without a header", Join({ftyp, Box("moov", trak)}), std::nullopt},
      {"zero time scale", Join({ftyp, Box("moov", MovieHeader(0, 0, 100))}), std::nullopt},
      {"duration left unknown", Join({ftyp, Box("moov", MovieHeader(0, 1000, 0xFFFFFFFF))}),
       std::nullopt},
      {"fragmented: zero duration", Join({ftyp, Box("moov", MovieHeader(1, 1000, 0))}),
       std::nullopt},
      {"duration of millennia", Join({ftyp, Box("moov", MovieHeader(1, 1, ~0ull >> 1))}),
       std::nullopt},
      {"unknown header version", Join({ftyp, Box("moov", MovieHeader(2, 1000, 100))}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DurationOf(MemoryMedia{c.media}), c.duration_ms);
  }
}

// Box sizes are never trusted past their parent or the media: every damaged form ends the walk.
TEST(MediaDurationTest, DamagedBoxSizesGiveNoDuration) {
  const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm'});
  const Bytes movie = Box("moov", MovieHeader(0, 1000, 4000));
  const Bytes whole = Join({ftyp, movie});
  // Proves the undamaged media parses, so each failure below comes from its one changed byte.
  ASSERT_EQ(DurationOf(MemoryMedia{whole}), 4000u);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each offset hits a size field: bytes 1 and 3 of the ftyp size, then byte 2 of the moov size
  // and byte 2 of the mvhd size. The mvhd box starts after the moov's 8-byte header.
  const Case cases[] = {
      {"first box larger than the media", 1, 0xFF},
      {"first box smaller than its header", 3, 4},
      {"movie larger than the media", ftyp.size() + 2, 0xFF},
      {"header larger than the movie", ftyp.size() + 8 + 2, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = whole;
    damaged[c.offset] = c.value;
    EXPECT_EQ(DurationOf(MemoryMedia{damaged}), std::nullopt);
  }
  // Every strict prefix must fail, the empty one included.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_EQ(DurationOf(MemoryMedia{whole}.CutAt(cut)), std::nullopt) << "cut at " << cut;
  }
}

}  // namespace

}  // namespace clip::mediaformat
