/*
 * Checks reading sealed media through decrypting_media_source and media_registry. The fixture
 * seals 3 chunks plus 777 random bytes under "pw", and Unlock derives a file's key from its
 * header. The tests cover: serving only with that file's own key, stopping reads at a damaged
 * chunk while other chunks still read, and reporting that a password is needed when no key is
 * given.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SecretBytes.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/media_registry.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {

namespace {

using clip::container::SealedHeader;
using clip::container::SealedKey;
using clip::container::SealedResult;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kChunk = SealedHeader::kChunkSize;

// EXPECT rather than ASSERT lets a failed open or unlock be reported while a key object is still
// returned.
std::shared_ptr<const SealedKey> Unlock(const std::string& path, const std::string& password) {
  container::BinaryFile file;
  EXPECT_EQ(file.Open(path, false), container::kStatusOk);
  auto key = std::make_shared<SealedKey>();
  EXPECT_EQ(SealedKey::Unlock(file, container::SecretBytes(password), key.get()),
            SealedResult::kOk);
  return key;
}

class SealedMediaSource : public ::testing::Test {
 protected:
  media_test_files files_;
  const Bytes media_ = media_test_files::random_bytes(3 * kChunk + 777, 3);
  const std::string path_ = files_.write_sealed("film.flv.frmv", media_, "pw");
};

TEST_F(SealedMediaSource, TheRegistryServesTheMediaOnlyWithTheFilesOwnKey) {
  media_registry registry;
  registry.set_current_media("m", path_);
  // With no key, a sealed file is not served.
  EXPECT_EQ(registry.acquire("\\player\\m"), nullptr);

  // Same media and password but a different file: its key must still be refused for path_.
  const std::string other = files_.write_sealed("other.frmv", media_, "pw");
  registry.set_current_media("m", path_, Unlock(other, "pw"));
  EXPECT_EQ(registry.acquire("\\player\\m"), nullptr);

  registry.set_current_media("m", path_, Unlock(path_, "pw"));
  decrypting_media_source* source = registry.acquire("\\player\\m");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->is_protected());
  EXPECT_EQ(source->media_size(), media_.size());
  std::mt19937 generator(9);
  for (int i = 0; i < 30; ++i) {
    // Offsets fall anywhere in the media and lengths reach up to three chunks. A read past the end
    // must stop at the media's end, as the count check requires.
    const std::uint64_t offset = generator() % media_.size();
    Bytes piece(generator() % (3 * kChunk));
    std::uint32_t count = 0;
    ASSERT_EQ(
        source->read_at(piece.data(), static_cast<std::uint32_t>(piece.size()), offset, &count),
        container::kStatusOk);
    ASSERT_EQ(count, std::min<std::uint64_t>(piece.size(), media_.size() - offset));
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + count,
                           media_.begin() + static_cast<std::ptrdiff_t>(offset)));
  }
  // A second request shares the source opened for the first.
  EXPECT_EQ(registry.acquire("\\player\\m"), source);
  // Released twice because it was acquired twice.
  registry.release(source);
  registry.release(source);
}

TEST_F(SealedMediaSource, ADamagedChunkEndsReadsAtItsStartAndSaysWhere) {
  Bytes file = media_test_files::read_file(path_);
  // Flips one bit inside chunk 2, so chunks 0 and 1 stay intact.
  file[SealedHeader::ChunkFileOffset(2) + 5] ^= 0x20;
  const std::string damaged = files_.write_plain("damaged.frmv", file);

  decrypting_media_source source;
  ASSERT_TRUE(source.open_source("d", damaged, Unlock(damaged, "pw")));
  Bytes all(media_.size());
  std::uint32_t count = 0;
  EXPECT_EQ(source.read_at(all.data(), static_cast<std::uint32_t>(all.size()), 0, &count),
            container::kStatusDataDamaged);
  // The read keeps the two good chunks and stops where chunk 2 begins, which damaged_offset also
  // reports.
  EXPECT_EQ(count, 2 * kChunk);
  EXPECT_EQ(source.sealed_result(), SealedResult::kChunkDamaged);
  EXPECT_EQ(source.damaged_offset(), 2u * kChunk);
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + count, media_.begin()));
  // The chunks on either side still read.
  EXPECT_EQ(source.read_at(all.data(), 100, 3 * kChunk, &count), container::kStatusOk);
  EXPECT_EQ(count, 100u);
}

TEST_F(SealedMediaSource, WithoutAKeyTheSourceSaysAPasswordIsNeeded) {
  decrypting_media_source source;
  // Opening fails but still recognises the file as sealed.
  EXPECT_FALSE(source.open_source("m", path_));
  EXPECT_TRUE(source.is_sealed());
  EXPECT_EQ(source.sealed_result(), SealedResult::kNoPassword);
  EXPECT_FALSE(source.is_open());
}

}  // namespace

}  // namespace clip::media
