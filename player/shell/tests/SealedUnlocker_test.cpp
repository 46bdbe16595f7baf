#include "player/shell/SealedUnlocker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace

}  // namespace clip::shell
