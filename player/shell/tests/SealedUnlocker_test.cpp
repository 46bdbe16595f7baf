#include "player/shell/SealedUnlocker.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "player/media/tests/media_test_files.h"

namespace clip::shell {

namespace {

using clip::container::SecretBytes;
using clip::media::media_test_files;
using Outcome = SealedUnlocker::Outcome;

// Answers with the given passwords in turn ("" cancels) and records each wrong_before.
struct Person {
  std::vector<std::string> answers;
  std::vector<bool> asked;
  SealedUnlocker::Ask ask() {
    return [this](bool wrong_before) {
      asked.push_back(wrong_before);
      const std::string answer = answers.at(asked.size() - 1);
      return SecretBytes(answer);
    };
  }
};

TEST(SealedUnlockerTest, AsksAgainAfterAWrongPasswordAndTriesTheLastGoodOneFirst) {
  media_test_files files;
  const auto media = media_test_files::random_bytes(1000, 1);
  const std::string first = files.write_sealed("1.flv.frmv", media, "course");
  const std::string second = files.write_sealed("2.flv.frmv", media, "course");
  const std::string other = files.write_sealed("3.flv.frmv", media, "other");

  SealedUnlocker unlocker;
  std::shared_ptr<const container::SealedKey> key;
  Person person{{"guess", "course"}, {}};
  ASSERT_EQ(unlocker.Unlock(first, person.ask(), &key), Outcome::Unlocked);
  EXPECT_EQ(person.asked, (std::vector<bool>{false, true}));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->header().media_size, 1000u);

  // The next file of the course opens with the password kept, nobody asked.
  Person nobody{{}, {}};
  EXPECT_EQ(unlocker.Unlock(second, nobody.ask(), &key), Outcome::Unlocked);
  EXPECT_TRUE(nobody.asked.empty());

  Person quits{{""}, {}};
  EXPECT_EQ(unlocker.Unlock(other, quits.ask(), &key), Outcome::Cancelled);
  EXPECT_EQ(key, nullptr);
}

TEST(SealedUnlockerTest, CompanionFilesOpenWithTheMediaPasswordOrAskOncePerFile) {
  media_test_files files;
  const auto media = media_test_files::random_bytes(1000, 1);
  const std::string lesson = files.write_sealed("1.flv.frmv", media, "course");
  const std::string same = files.write_sealed("1.srt.frmv", media, "course");
  const std::string other = files.write_sealed("1.en.srt.frmv", media, "subtitles");
  const std::string also_other = files.write_sealed("2.en.srt.frmv", media, "subtitles");
  const std::string dropped = files.write_sealed("1.de.srt.frmv", media, "unknown");

  SealedUnlocker unlocker;
  std::shared_ptr<const container::SealedKey> key;
  Person typist{{"course"}, {}};
  ASSERT_EQ(unlocker.Unlock(lesson, typist.ask(), &key), Outcome::Unlocked);

  Person nobody{{}, {}};
  const auto opened = unlocker.UnlockCompanion(same, nobody.ask());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->header().media_size, 1000u);
  EXPECT_TRUE(nobody.asked.empty());

  // Another password: asked, with "wrong" after a miss, and the one typed serves the next
  // file of its kind without asking.
  Person answers{{"course", "subtitles"}, {}};
  EXPECT_NE(unlocker.UnlockCompanion(other, answers.ask()), nullptr);
  EXPECT_EQ(answers.asked, (std::vector<bool>{false, true}));
  EXPECT_NE(unlocker.UnlockCompanion(also_other, nobody.ask()), nullptr);
  EXPECT_NE(unlocker.UnlockCompanion(other, nobody.ask()), nullptr);
  EXPECT_TRUE(nobody.asked.empty());

  // Cancelled once, never asked about again.
  Person quits{{""}, {}};
  EXPECT_EQ(unlocker.UnlockCompanion(dropped, quits.ask()), nullptr);
  EXPECT_EQ(unlocker.UnlockCompanion(dropped, nobody.ask()), nullptr);
  EXPECT_EQ(quits.asked.size(), 1u);
  EXPECT_TRUE(nobody.asked.empty());

  // The media's own password is still the one tried first for the next lesson.
  EXPECT_EQ(unlocker.Unlock(files.write_sealed("2.flv.frmv", media, "course"), nobody.ask(), &key),
            Outcome::Unlocked);
  EXPECT_TRUE(nobody.asked.empty());
  // Files that need no password, or that no password opens, give no key and ask nobody.
  EXPECT_EQ(unlocker.UnlockCompanion(files.write_protected("v1.srt.frmv", media), nobody.ask()),
            nullptr);
  EXPECT_EQ(unlocker.UnlockCompanion(files.path_of("missing.srt.frmv"), nobody.ask()), nullptr);
  EXPECT_TRUE(nobody.asked.empty());
}

TEST(SealedUnlockerTest, PlainAndDamagedFilesAskNobody) {
  media_test_files files;
  const auto media = media_test_files::random_bytes(1000, 1);
  auto damaged = media_test_files::read_file(files.write_sealed("d.frmv", media, "pw"));
  damaged[40] ^= 1;
  Person nobody{{}, {}};
  SealedUnlocker unlocker;
  std::shared_ptr<const container::SealedKey> key;
  EXPECT_EQ(unlocker.Unlock(files.write_plain("plain.flv", media), nobody.ask(), &key),
            Outcome::NotSealed);
  EXPECT_EQ(unlocker.Unlock(files.write_protected("v1.frmv", media), nobody.ask(), &key),
            Outcome::NotSealed);
  EXPECT_EQ(unlocker.Unlock(files.write_plain("d.frmv", damaged), nobody.ask(), &key),
            Outcome::Refused);
  EXPECT_EQ(unlocker.problem(), container::SealedResult::kHeaderDamaged);
  EXPECT_TRUE(nobody.asked.empty());
}

// The kept password is tried without asking; a header whose work factor is past what a
// reader accepts (its digest recomputed, as anyone can) is refused before scrypt runs.
TEST(SealedUnlockerTest, AWorkFactorPastTheBoundIsRefusedEvenWithAKeptPassword) {
  media_test_files files;
  const auto media = media_test_files::random_bytes(1000, 1);
  SealedUnlocker unlocker;
  std::shared_ptr<const container::SealedKey> key;
  Person typist{{"course"}, {}};
  ASSERT_EQ(unlocker.Unlock(files.write_sealed("1.flv.frmv", media, "course"), typist.ask(), &key),
            Outcome::Unlocked);

  auto crafted = media_test_files::read_file(files.write_sealed("2.flv.frmv", media, "course"));
  crafted[41] = 22;
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(crafted.data(), container::SealedHeader::kDigestOffset, digest);
  std::memcpy(crafted.data() + container::SealedHeader::kDigestOffset, digest,
              container::SealedHeader::kDigestSize);
  Person nobody{{}, {}};
  EXPECT_EQ(unlocker.Unlock(files.write_plain("2.flv.frmv", crafted), nobody.ask(), &key),
            Outcome::Refused);
  EXPECT_EQ(unlocker.problem(), container::SealedResult::kWorkFactorOutOfRange);
  EXPECT_EQ(unlocker.UnlockCompanion(files.write_plain("2.srt.frmv", crafted), nobody.ask()),
            nullptr);
  EXPECT_TRUE(nobody.asked.empty());
}

}  // namespace

}  // namespace clip::shell
