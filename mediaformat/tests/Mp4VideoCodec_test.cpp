#include "mediaformat/Mp4VideoCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "mediaformat/tests/MemoryMedia.h"

namespace clip::mediaformat {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<std::string> CodecOf(const MemoryMedia& media, std::uint32_t piece = 0xFFFFFFFF) {
  return Mp4VideoCodec::Read(media.Reader(piece), media.Size());
}

// A track of the handler type ("vide", "soun") whose one sample description is entry.
Bytes Track(const char* handler, const Bytes& entry) {
  Bytes handler_body(8, 0);
  handler_body.insert(handler_body.end(), handler, handler + 4);
  handler_body.resize(handler_body.size() + 13);  // reserved words and an empty name
  Bytes descriptions{0, 0, 0, 0, 0, 0, 0, 1};
  descriptions.insert(descriptions.end(), entry.begin(), entry.end());
  const Bytes table = Box("stbl", Join({Box("stsd", descriptions), Box("stts", Bytes(8, 0))}));
  return Box("trak",
             Join({Box("tkhd", Bytes(84, 0)),
                   Box("mdia", Join({Box("mdhd", Bytes(24, 0)), Box("hdlr", handler_body),
                                     Box("minf", Join({Box("vmhd", Bytes(12, 0)), table}))}))}));
}

// A visual sample entry of the type with its configuration box.
Bytes VisualEntry(const char* type, const Bytes& configuration) {
  return Box(type, Join({Bytes(78, 0), configuration}));
}

TEST(Mp4VideoCodecTest, NamesTheFirstVideoTrackWhereverTheMovieBoxLies) {
  const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const Bytes mdat = Box("mdat", Bytes(5000, 0xAB));
  const Bytes sound = Track("soun", Box("mp4a", Bytes(28, 0)));
  // High profile, level 3.1; HEVC Main profile at level 3.1 with the progressive-source flag,
  // as RFC 6381's own examples name them.
  const Bytes avc = Track("vide", VisualEntry("avc1", Box("avcC", {1, 0x64, 0x00, 0x1F, 0xFF})));
  Bytes hevc_configuration{1, 0x01, 0x60, 0, 0, 0, 0xB0, 0, 0, 0, 0, 0, 93};
  hevc_configuration.resize(23);
  const Bytes hevc = Track("vide", VisualEntry("hvc1", Box("hvcC", hevc_configuration)));
  const Bytes movie_header = Box("mvhd", Bytes(100, 0));
  const Bytes fragments = Box("mvex", Box("trex", Bytes(24, 0)));
  struct Case {
    const char* what;
    Bytes media;
    std::optional<std::string> codec;
  };
  const Case cases[] = {
      {"movie first", Join({ftyp, Box("moov", Join({movie_header, avc, sound})), mdat}),
       "avc1.64001F"},
      {"movie last, after a 64-bit data box, sound first",
       Join({ftyp, Box("mdat", Bytes(300, 1), true),
             Box("moov", Join({movie_header, sound, hevc}))}),
       "hvc1.1.6.L93.B0"},
      {"fragmented",
       Join({ftyp, Box("moov", Join({movie_header, avc, fragments})), Box("moof", Bytes(40, 0)),
             mdat}),
       "avc1.64001F"},
      {"a codec named by its type alone",
       Join({ftyp, Box("moov", Join({movie_header, Track("vide", VisualEntry("av01", {}))}))}),
       "av01"},
      {"H.264 without its configuration",
       Join({ftyp, Box("moov", Track("vide", VisualEntry("avc1", Box("free", {}))))}), "avc1"},
      {"sound alone", Join({ftyp, Box("moov", Join({movie_header, sound})), mdat}), std::nullopt},
      {"an entry type that is no name",
       Join({ftyp, Box("moov", Track("vide", VisualEntry("a\"c;", {})))}), std::nullopt},
      {"no movie box", Join({ftyp, mdat}), std::nullopt},
      {"FLV", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodecOf(MemoryMedia{c.media}), c.codec);
    EXPECT_EQ(CodecOf(MemoryMedia{c.media}, 5), c.codec);
  }
}

// The server's name for a file's codec (X-Video-Codec) and the page's own, read from the head
// it fetched, must be the same string for the page to reach one verdict either way: these are
// the names the page's test expects of the same clips.
TEST(Mp4VideoCodecTest, NamesThePageClipsAsThePageDoes) {
  const struct {
    const char* clip;
    const char* codec;
  } cases[] = {
      {"pattern.mp4", "avc1.4D400D"},
      {"high10.mp4", "avc1.6E000D"},
      {"hevc.mp4", "hvc1.1.6.L60.90"},
  };
  for (const auto& c : cases) {
    std::ifstream in(std::string(CLIP_PAGE_CLIPS) + "/" + c.clip, std::ios::binary);
    ASSERT_TRUE(in) << c.clip;
    const MemoryMedia media{Bytes(std::istreambuf_iterator<char>(in), {})};
    EXPECT_EQ(CodecOf(media), c.codec) << c.clip;
  }
}

TEST(Mp4VideoCodecTest, FixtureGivesTheProfileAndLevelFfprobeReports) {
  // ffprobe: H.264 High (100 = 0x64), level 9.
  EXPECT_EQ(CodecOf(MemoryMedia::Fixture("keyframes.mp4")), "avc1.640009");
}

// A movie box cut anywhere claims more than the media holds: no name, rather than a wrong one.
TEST(Mp4VideoCodecTest, CutMediaGivesNoName) {
  const Bytes whole =
      Join({Box("ftyp", {'i', 's', 'o', 'm'}),
            Box("moov", Track("vide", VisualEntry("avc1", Box("avcC", {1, 0x4D, 0x40, 0x0D}))))});
  ASSERT_EQ(CodecOf(MemoryMedia{whole}), "avc1.4D400D");
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_EQ(CodecOf(MemoryMedia{whole}.CutAt(cut)), std::nullopt) << "cut at " << cut;
  }
}

}  // namespace

}  // namespace clip::mediaformat
