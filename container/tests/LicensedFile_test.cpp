/*
 * Tests licensed files: media sealed by SealedWriter under a course key, with a header naming the
 * course and the seller. Licensed builds a file from the writer's variable-length header followed
 * by its sealed chunks. Unlock derives a SealedKey from that header with the course key, and
 * ProtectedReader opens the file only when it is handed such a key. The tests check that the
 * header parses back its fields and that the reader refuses the file without a key. They also
 * check that a wrong course key or an edited header byte is refused, and that a key opens only the
 * file whose header it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/LicensedHeader.h"
#include "container/ProtectedProbe.h"
#include "container/ProtectedReader.h"
#include "container/SealedKey.h"
#include "container/SealedWriter.h"
#include "container/tests/MemoryByteSource.h"

namespace clip::container {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

// Seeded generator, so the same n and seed always give the same bytes, and read-back media can be
// compared with a fresh copy.
Bytes Media(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

Key Filled(std::uint8_t value) {
  Key key;
  key.fill(value);
  return key;
}

Bytes Licensed(const Bytes& media, const Key& course_key, const std::string& course,
               const Key& seller) {
  // Prepare with the media size comes before WrapForCourse, and both come before SealChunks. The
  // header is copied out by header_size because its length grows with the course name.
  SealedWriter writer;
  EXPECT_EQ(writer.Prepare(media.size()), SealedResult::kOk);
  EXPECT_EQ(writer.WrapForCourse(course_key, course, seller), SealedResult::kOk);
  Bytes file(writer.header_bytes(), writer.header_bytes() + writer.header_size());
  // SealedSize reserves room for the media plus its per-chunk overhead, and only the placed bytes
  // are appended after the header.
  Bytes sealed(SealedWriter::SealedSize(static_cast<std::uint32_t>(media.size())));
  std::uint32_t placed = 0;
  EXPECT_TRUE(writer.SealChunks(0, media.data(), static_cast<std::uint32_t>(media.size()),
                                sealed.data(), &placed));
  file.insert(file.end(), sealed.begin(), sealed.begin() + placed);
  return file;
}

std::shared_ptr<const SealedKey> Unlock(const Bytes& file, const Key& course_key,
                                        SealedResult* result) {
  auto key = std::make_shared<SealedKey>();
  *result = SealedKey::UnlockLicensed(file.data(),
                                      std::min<std::size_t>(file.size(), LicensedHeader::kMaxSize),
                                      course_key, key.get());
  return key;
}

TEST(LicensedFileTest, NamesItsCourseAndSellerAndReadsBackWithTheCourseKeyOnly) {
  const Key course_key = Filled(7);
  const Key seller = Filled(9);
  // A course name as long as a header holds, so the header outgrows the reader's first block.
  for (const std::string& course : {std::string("Go 入门"), std::string(256, 'c')}) {
    // Empty media, exactly 65536 bytes, and three times that plus 17, so the sealed body ends both
    // on and off a chunk boundary.
    for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{3 * 65536 + 17}}) {
      const Bytes media = Media(size, 3);
      const Bytes file = Licensed(media, course_key, course, seller);
      LicensedHeader header;
      ASSERT_EQ(LicensedHeader::Parse(file.data(), file.size(), &header), SealedResult::kOk);
      EXPECT_EQ(header.course, course);
      EXPECT_EQ(std::memcmp(header.seller_key, seller.data(), 32), 0);
      EXPECT_EQ(ProtectedProbe::Of(file.data(), file.size()).needs, KeyNeed::kLicense);

      MemoryByteSource source(file);
      ProtectedReader reader;
      // With an empty KeySource the reader recognises the licensed kind but refuses to read it.
      EXPECT_EQ(reader.Open(source, {}), SealedResult::kNoLicense);
      SealedResult result{};
      const auto key = Unlock(file, course_key, &result);
      ASSERT_EQ(result, SealedResult::kOk);
      ASSERT_EQ(reader.Open(source, key), SealedResult::kOk);
      ASSERT_EQ(reader.media_size(), size);
      Bytes out(size);
      std::uint32_t got = 0;
      // Read is called only when there are bytes to fetch. The empty case is already covered by
      // the media_size check.
      if (size > 0) {
        ASSERT_EQ(reader.Read(out.data(), static_cast<std::uint32_t>(size), 0, &got), kStatusOk);
        EXPECT_EQ(got, size);
        EXPECT_EQ(out, media);
      }
      // A course key of all 8s instead of 7s must be reported as a wrong key, not as header
      // damage.
      Unlock(file, Filled(8), &result);
      EXPECT_EQ(result, SealedResult::kWrongPassword);
    }
  }
}

TEST(LicensedFileTest, EveryHeaderFieldIsBoundToTheFileKey) {
  const Key course_key = Filled(1);
  const Bytes file = Licensed(Media(1000, 4), course_key, "Rust", Filled(2));
  // The fixed part plus the four bytes of the course name "Rust". The cut below removes exactly
  // its last byte.
  const std::size_t header_size = LicensedHeader::kFixedSize + 4;
  // The seller, the course name and the media size: each edit breaks the MAC.
  for (std::size_t at : {std::size_t{33}, std::size_t{45}, std::size_t{156}}) {
    Bytes edited = file;
    edited[at] ^= 1;
    SealedResult result{};
    Unlock(edited, course_key, &result);
    EXPECT_EQ(result, SealedResult::kHeaderDamaged) << "byte " << at;
  }
  // Bit 4 of every fifth header byte is flipped, signature and version included. Which result
  // comes back depends on the field, so only kOk is ruled out.
  for (std::size_t at = 0; at < header_size; at += 5) {
    Bytes edited = file;
    edited[at] ^= 0x10;
    SealedResult result{};
    Unlock(edited, course_key, &result);
    EXPECT_NE(result, SealedResult::kOk) << "byte " << at;
  }
  SealedResult result{};
  // One byte short of a whole header is reported as truncation rather than damage.
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header_size) - 1);
  Unlock(cut, course_key, &result);
  EXPECT_EQ(result, SealedResult::kHeaderTruncated);
}

TEST(LicensedFileTest, ALessonSealedLaterOpensWithTheSameCourseKeyAndNoKeyOpensAnotherFile) {
  const Key course_key = Filled(5);
  const Bytes first = Licensed(Media(5000, 1), course_key, "课程", Filled(6));
  // Same course key, course name and seller with different media: two lessons of one course,
  // sealed separately.
  const Bytes later = Licensed(Media(7000, 2), course_key, "课程", Filled(6));
  SealedResult result{};
  const auto first_key = Unlock(first, course_key, &result);
  ASSERT_EQ(result, SealedResult::kOk);
  Unlock(later, course_key, &result);
  EXPECT_EQ(result, SealedResult::kOk);
  // A key is bound to its own file's header, whatever course key made it.
  MemoryByteSource source(later);
  ProtectedReader reader;
  // first_key came from the first file's header, so the later file refuses it even though both
  // files unlock with the same course key.
  EXPECT_NE(reader.Open(source, first_key), SealedResult::kOk);
}

}  // namespace
}  // namespace clip::container
