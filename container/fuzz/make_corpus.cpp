// Writes the seed corpus for container_decode_fuzz: real protected files of several
// sizes, made with this library, and a few broken ones, each behind the control
// bytes the harness expects. Run once by hand: container_make_corpus <dir>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container/ContainerCodec.h"
#include "container/ContainerHeader.h"

using clip::container::ContainerCodec;
using clip::container::ContainerHeader;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Looks like the start of a video file, then a counting pattern.
Bytes Media(std::size_t n) {
  const std::uint8_t start[] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  Bytes media(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes 0 to 12 copy start; each later byte is i * 131 + 7 cut to 8 bits, e.g. i = 13 gives
    // 1710 mod 256 = 174.
    media[i] = i < sizeof start ? start[i] : static_cast<std::uint8_t>(i * 131 + 7);
  }
  return media;
}

Bytes Seal(const Bytes& media) {
  ContainerCodec codec;
  // Each codec makes its own body key, and the chunk handed to EncodeFirstChunk is that key
  // followed by the media.
  const std::uint8_t* key = codec.MakeBodyKey();
  Bytes chunk(key, key + ContainerCodec::kBodyKeySize);
  chunk.insert(chunk.end(), media.begin(), media.end());
  Bytes file(chunk.size() + 40);
  // The output buffer is 40 bytes larger than the chunk; resize then cuts the file to the byte
  // count EncodeFirstChunk returns.
  file.resize(codec.EncodeFirstChunk(chunk.data(), static_cast<std::uint32_t>(chunk.size()),
                                     file.data(), static_cast<std::uint32_t>(file.size())));
  return file;
}

struct Range {
  std::uint64_t offset;
  std::uint32_t length;
};

void PutLe(Bytes& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& file,
           bool head_only, std::size_t decode_len, const std::vector<Range>& ranges) {
  Bytes seed;
  // Byte 0 is laid out as the harness reads it: bit 0 is head-only and bits 1 to 3 are the range
  // count, so a seed may carry at most 7 ranges. For example, head-only with 3 ranges gives 1 | 6
  // = 7.
  seed.push_back(static_cast<std::uint8_t>((head_only ? 1 : 0) | (ranges.size() << 1)));
  // Only the low 16 bits of decode_len are written, and the harness takes them modulo file size +
  // 1.
  PutLe(seed, decode_len, 2);
  for (const Range& r : ranges) {
    PutLe(seed, r.offset, 8);
    PutLe(seed, r.length, 4);
  }
  seed.insert(seed.end(), file.begin(), file.end());
  std::ofstream((dir / name).string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const Bytes tiny = Seal(Media(1));
  const Bytes short_head = Seal(Media(95));
  const Bytes full_head = Seal(Media(96));
  const Bytes one_body_byte = Seal(Media(97));
  const Bytes medium = Seal(Media(1000));
  const Bytes large = Seal(Media(20000));

  Write(dir, "tiny", tiny, false, tiny.size(), {{1, 10}});
  Write(dir, "short-head", short_head, true, short_head.size(), {{160, 4}});
  Write(dir, "full-head", full_head, false, full_head.size(), {});
  Write(dir, "one-body-byte", one_body_byte, false, one_body_byte.size(), {{168, 1}, {167, 1}});
  Write(dir, "medium-whole", medium, false, medium.size(), {{500, 300}});
  // The player seeds decode only the first 256 bytes, head-only, then descramble ranges at their
  // own offsets.
  Write(dir, "medium-player", medium, true, 256, {{168, 100}, {900, 172}, {0, 5}});
  // Offsets past 2^32, and one 3 below 2^64 whose 9 bytes run past the top of the 64-bit range,
  // exercise the offset arithmetic.
  Write(dir, "large-player", large, true, 256,
        {{20000, 72}, {168 + 255, 2}, {(1ull << 32) + 7, 40}, {~0ull - 3, 9}});
  Write(dir, "large-first-chunk", large, false, 4096, {{4096, 4096}});

  Bytes bad_signature = medium;
  // Each broken seed starts from a good file and changes one thing: byte 3 inverted, byte 20 set
  // to 2, or one bit flipped at offset 152.
  bad_signature[3] ^= 0xFF;
  Write(dir, "bad-signature", bad_signature, false, bad_signature.size(), {{200, 8}});
  Bytes wrong_version = medium;
  wrong_version[20] = 2;
  Write(dir, "wrong-version", wrong_version, true, 256, {});
  Bytes broken_head = medium;
  broken_head[32 + 120] ^= 0x01;
  Write(dir, "broken-head", broken_head, true, 256, {{300, 10}});
  Bytes unknown_length = short_head;
  ContainerHeader::Write(unknown_length.data(), 0xFFFFFFFFull);
  Write(dir, "unknown-head-length", unknown_length, false, unknown_length.size(), {});
  Bytes huge_length = medium;
  ContainerHeader::Write(huge_length.data(), 1ull << 40);
  Write(dir, "huge-head-length", huge_length, false, huge_length.size(), {{168, 16}});
  Write(dir, "header-only", Bytes(medium.begin(), medium.begin() + 32), false, 32, {});
  // Cut seeds keep only 32 or 100 bytes. The range at 168 lies past the end, and the harness wraps
  // its bytes modulo the file size.
  Write(dir, "cut-in-head", Bytes(medium.begin(), medium.begin() + 100), false, 100, {{168, 8}});
  return 0;
}
