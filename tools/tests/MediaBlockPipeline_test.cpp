/*
 * Tests MediaBlockPipeline, which is started once and then read through Next until a block of size
 * zero, whose status says whether the range ended or failed. The tests join the blocks and compare
 * them with the media. They cover protected files with a head delta, password-sealed files read
 * with an unlocked key, and empty, shrinking and missing files.
 */
#include "tools/MediaBlockPipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SecretBytes.h"
#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::container::kStatusOk;
using clip::media::media_test_files;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Short name for the pipeline's block size, used to place ranges on block ends.
constexpr std::uint64_t kBlock = MediaBlockPipeline::kBlockBytes;

TEST(MediaBlockPipelineTest, BlocksEndOnFileBoundariesAndJoinUpToTheRange) {
  media_test_files files;
  const Bytes media = media_test_files::random_bytes(5 * kBlock + 99, 3);
  const std::string sealed = files.write_protected("film.frmv", media);
  // For a protected file with a full head, file offset = media offset + 72 (the same 72 as in the
  // probe tests).
  const std::uint64_t delta = 72;  // a full head
  struct Case {
    std::uint64_t start;
    std::uint64_t length;
  };
  // kBlock - 72 starts right on the first file block end. kBlock - 73 with length 2 straddles that
  // end and needs two blocks. 7 with length 0 has no blocks at all.
  for (const Case& c : {Case{0, media.size()}, Case{kBlock - 72, 2 * kBlock}, Case{kBlock - 73, 2},
                        Case{12345, 1}, Case{7, 0}}) {
    MediaBlockPipeline blocks(sealed, c.start, c.length, delta);
    ASSERT_TRUE(blocks.Start());
    Bytes joined;
    std::uint64_t offset = c.start;
    for (MediaBlockPipeline::Block block = blocks.Next(); block.size > 0; block = blocks.Next()) {
      ASSERT_EQ(block.status, kStatusOk);
      offset += block.size;
      // Every block but the last ends where a file block ends.
      if (offset < c.start + c.length) {
        // A block ends where offset + 72 is a multiple of kBlock; for example, offset 2 * kBlock -
        // 72.
        EXPECT_EQ((offset + delta) % kBlock, 0u) << offset;
      }
      joined.insert(joined.end(), block.data, block.data + block.size);
    }
    EXPECT_EQ(joined, Bytes(media.begin() + static_cast<std::ptrdiff_t>(c.start),
                            media.begin() + static_cast<std::ptrdiff_t>(c.start + c.length)));
    // A drained pipeline keeps returning empty blocks.
    EXPECT_EQ(blocks.Next().size, 0u);  // and stays at the end
  }
}

TEST(MediaBlockPipelineTest, PasswordSealedMediaComesOutWholeUntilADamagedChunk) {
  media_test_files files;
  const Bytes media = media_test_files::random_bytes(3 * kBlock + 5000, 8);
  const std::string path = files.write_sealed("film.frmv", media, "pw");
  container::BinaryFile file;
  ASSERT_EQ(file.Open(path, false), kStatusOk);
  // The key is unlocked from the file with the password and shared with the pipeline, which is
  // given a delta of 0.
  auto key = std::make_shared<container::SealedKey>();
  ASSERT_EQ(
      container::SealedKey::Unlock(file, container::SecretBytes(std::string("pw")), key.get()),
      container::SealedResult::kOk);
  const auto read = [&](const std::string& sealed) {
    MediaBlockPipeline blocks(sealed, 0, media.size(), 0, key);
    EXPECT_TRUE(blocks.Start());
    Bytes joined;
    MediaBlockPipeline::Block block = blocks.Next();
    for (; block.size > 0; block = blocks.Next()) {
      joined.insert(joined.end(), block.data, block.data + block.size);
    }
    // The final empty block is returned too, so the caller can read its status and damaged offset.
    return std::make_pair(joined, block);
  };
  EXPECT_EQ(read(path).first, media);

  // A chunk in the third block: the two blocks before it come out, then the failure says where.
  Bytes bytes = media_test_files::read_file(path);
  // Index of the chunk holding media offset 2 * kBlock + 70000, inside the third block. Flipping a
  // bit three bytes into that chunk's place in the file damages only that chunk.
  const std::uint64_t chunk = (2 * kBlock + 70000) / container::SealedHeader::kChunkSize;
  bytes[container::SealedHeader::ChunkFileOffset(chunk) + 3] ^= 0x08;
  const auto [joined, failure] = read(files.write_plain("film.frmv", bytes));
  // The blocks before the damaged one arrive intact, and the failure reports the chunk's start as
  // a media offset.
  EXPECT_EQ(joined, Bytes(media.begin(), media.begin() + 2 * kBlock));
  EXPECT_EQ(failure.status, container::kStatusDataDamaged);
  EXPECT_EQ(failure.damaged_offset, chunk * container::SealedHeader::kChunkSize);
}

TEST(MediaBlockPipelineTest, AnEmptyRangeHasNoBlocks) {
  media_test_files files;
  const std::string plain = files.write_plain("film.flv", media_test_files::random_bytes(100, 5));
  MediaBlockPipeline blocks(plain, 7, 0, 0);
  ASSERT_TRUE(blocks.Start());
  const MediaBlockPipeline::Block block = blocks.Next();
  // An empty range ends at once with an ok status, not a failure.
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(block.status, kStatusOk);
}

TEST(MediaBlockPipelineTest, AFileCutShortFailsInsteadOfHanging) {
  media_test_files files;
  const Bytes media = media_test_files::random_bytes(6 * kBlock, 4);
  const std::string plain = files.write_plain("film.flv", media);
  MediaBlockPipeline blocks(plain, 0, media.size(), 0);
  ASSERT_TRUE(blocks.Start());
  // The file shrinks after Start, so reading past 2 * kBlock + 10 finds no bytes. The pipeline
  // must report an error, and the same error again on the next call.
  std::filesystem::resize_file(plain, 2 * kBlock + 10);
  MediaBlockPipeline::Block block = blocks.Next();
  while (block.size > 0) block = blocks.Next();
  EXPECT_NE(block.status, kStatusOk);
  EXPECT_EQ(blocks.Next().status, block.status);
}

TEST(MediaBlockPipelineTest, AFileThatCannotBeReadDoesNotStart) {
  MediaBlockPipeline blocks("/nonexistent/film.flv", 0, 10, 0);
  // A missing file is reported by Start rather than by the first block.
  EXPECT_FALSE(blocks.Start());
}

}  // namespace

}  // namespace clip::tool
