/*
 * Tests LicensedUnlocker: how it picks one outcome among several licences, the word each verdict
 * maps to, and unlocking sealed lessons with licences found beside them or kept. It also covers
 * counting plays, binding to a machine, and lessons read from a byte source. SetUp gives each test
 * its own root holding a machine-id file and data home, named through the environment, plus a
 * fresh seller key pair and course key. Lesson then seals media for that course, and Licence signs
 * licences for it, so SetUp must run before either.
 */
#include "player/shell/LicensedUnlocker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/SealedKey.h"
#include "container/SealedWriter.h"
#include "container/tests/MemoryByteSource.h"
#include "license/License.h"
#include "license/LicenseCrypto.h"
#include "license/LicenseFiles.h"
#include "license/ViewerKey.h"
#include "license/WipedArray.h"

namespace clip::shell {

namespace {

namespace fs = std::filesystem;
using license::LicenseRights;
using license::LicenseVerdict;
using Outcome = license::ViewerState::Outcome;

// Seconds since the Unix epoch, the unit the licence times below are given in.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file into bytes; a missing file gives an empty vector.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A seller with one course, a viewer's data home and machine ID in a folder of their own, and
// a course folder of licensed lessons.
class LicensedUnlockerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("licensed-unlocker-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "course");
    // A later test rewrites this file to make the same viewer key look like another machine's.
    Write(root_ / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("CLIP_MACHINE_ID", (root_ / "machine-id").c_str(), 1);
    // The seller's seed is random each run and its Ed25519 public key is derived from it. Licences
    // signed here therefore match only lessons sealed in the same test.
    ASSERT_TRUE(license::LicenseCrypto::Random(seller_seed_.span()));
    ASSERT_TRUE(license::LicenseCrypto::Ed25519Public(seller_seed_.span(), seller_));
    ASSERT_TRUE(license::LicenseCrypto::Random(course_key_.span()));
  }
  void TearDown() override { fs::remove_all(root_); }

  // A lesson of course sealed by this seller, in the course folder.
  std::string Lesson(const std::string& name, const std::string& course = "Go 入门") {
    container::SealedWriter writer;
    // The media size that sealed lessons report is checked against this 3000.
    constexpr std::uint32_t kSize = 3000;
    const std::string media(kSize, 'm');
    EXPECT_EQ(writer.Prepare(media.size()), container::SealedResult::kOk);
    EXPECT_EQ(writer.WrapForCourse(course_key_.span(), course, seller_),
              container::SealedResult::kOk);
    std::string file(reinterpret_cast<const char*>(writer.header_bytes()), writer.header_size());
    // Sized for the sealed form of the media, but only the bytes SealChunks reports as placed are
    // appended after the header.
    std::string sealed(container::SealedWriter::SealedSize(kSize), '\0');
    std::uint32_t placed = 0;
    EXPECT_TRUE(writer.SealChunks(0, reinterpret_cast<const std::uint8_t*>(media.data()), kSize,
                                  reinterpret_cast<std::uint8_t*>(sealed.data()), &placed));
    file += sealed.substr(0, placed);
    const fs::path path = root_ / "course" / name;
    Write(path, file);
    return path.string();
  }

  // A licence of this seller for course, to viewer (this machine's key when empty).
  std::string Licence(const LicenseRights& rights, const std::string& course = "Go 入门",
                      std::array<std::uint8_t, 32> viewer = {}) {
    // An all-zero viewer key means this machine's: the viewer key is loaded or created at the
    // paths the environment points to, then its public half is used.
    if (viewer == std::array<std::uint8_t, 32>{}) {
      license::ViewerKey key;
      EXPECT_EQ(key.LoadOrCreate(license::LicenseFiles::ViewerKeyPath(),
                                 license::LicenseFiles::MachineIdPath()),
                license::ViewerKey::Result::kOk);
      std::copy(key.public_key().begin(), key.public_key().end(), viewer.begin());
    }
    auto made = license::License::Make(course, course_key_.span(), seller_, viewer,
                                       "张三 138****1234", rights, Now());
    EXPECT_TRUE(made);
    // Signed with the seller's seed; an unsigned licence becomes an empty string.
    return made->Sign(seller_seed_.span()).value_or("");
  }

  fs::path root_;
  license::SecretKey seller_seed_;
  std::array<std::uint8_t, 32> seller_{};
  license::SecretKey course_key_;
};

TEST(LicensedUnlockerChoice, PlaysWhenAnyLicencePlaysElseTellsTheNearestRefusal) {
  struct Case {
    std::vector<LicenseVerdict> judged;
    int chosen;
  };
  using V = LicenseVerdict;
  // No licences choose -1, and so do other-course and other-seller alone. A kOk wins wherever it
  // stands. Otherwise the chosen refusal is other machine over damaged, plays used up over other
  // machine, damaged over other seller, and clock set back over expired.
  const Case cases[] = {
      {{}, -1},
      {{V::kOtherCourse, V::kOtherSeller}, -1},
      {{V::kOtherCourse, V::kOk}, 1},
      {{V::kExpired, V::kDamaged, V::kOk}, 2},
      {{V::kDamaged, V::kOtherMachine}, 1},
      {{V::kOtherMachine, V::kPlaysUsedUp}, 1},
      {{V::kOtherSeller, V::kDamaged}, 1},
      {{V::kClockSetBack, V::kExpired}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Outcome> judged;
    for (const V v : c.judged) judged.push_back({v, 0});
    EXPECT_EQ(LicensedUnlocker::Choose(judged), c.chosen) << judged.size();
  }
}

TEST(LicensedUnlockerChoice, EachVerdictHasThePagesWords) {
  using V = LicenseVerdict;
  // Several verdicts share words: not found, other course and other seller all read notfound, and
  // both damaged verdicts read damaged.
  const std::pair<V, std::string> cases[] = {
      {V::kNotFound, "notfound"},     {V::kOtherCourse, "notfound"},
      {V::kOtherSeller, "notfound"},  {V::kOtherMachine, "othermachine"},
      {V::kExpired, "expired"},       {V::kNotYetValid, "notyet"},
      {V::kPlaysUsedUp, "playsused"}, {V::kClockSetBack, "clockback"},
      {V::kDamaged, "damaged"},       {V::kStateDamaged, "damaged"},
  };
  for (const auto& [verdict, cause] : cases) {
    EXPECT_EQ(LicensedUnlocker::Cause(verdict), cause) << static_cast<int>(verdict);
  }
}

TEST_F(LicensedUnlockerTest, ALicenceInTheCourseFolderPlaysEveryLessonAndCountsItsPlays) {
  const std::string first = Lesson("1.flv.frmv");
  const std::string second = Lesson("2.flv.frmv");
  // No licence is in the folder yet.
  EXPECT_EQ(LicensedUnlocker::Unlock(first, true).verdict, LicenseVerdict::kNotFound);

  LicenseRights two_plays;
  two_plays.plays = 2;
  Write(root_ / "course" / "zhang.license", Licence(two_plays));
  // Both lessons play under the same two-play licence, and each unlock with counting on uses one
  // play.
  for (const std::string& lesson : {first, second}) {
    const auto result = LicensedUnlocker::Unlock(lesson, true);
    ASSERT_EQ(result.verdict, LicenseVerdict::kOk) << lesson;
    ASSERT_NE(result.key, nullptr);
    EXPECT_EQ(result.key->header().media_size, 3000u);
    EXPECT_TRUE(result.mark.starts_with("{\"label\":\"张三 138****1234\",\"code\":\""))
        << result.mark;
  }
  // Two plays are spent across the two lessons, so the third unlock of either is refused.
  EXPECT_EQ(LicensedUnlocker::Unlock(first, true).verdict, LicenseVerdict::kPlaysUsedUp);
  // A look that counts no play still sees the count used up.
  EXPECT_EQ(LicensedUnlocker::Unlock(first, false).verdict, LicenseVerdict::kPlaysUsedUp);
  // The licence was kept: the course plays (or here, refuses) the same from another folder.
  fs::remove(root_ / "course" / "zhang.license");
  EXPECT_EQ(LicensedUnlocker::Unlock(second, false).verdict, LicenseVerdict::kPlaysUsedUp);
  EXPECT_TRUE(LicensedUnlocker::NeedsLicense(first));
  Write(root_ / "plain.flv", "FLV\x01");
  EXPECT_FALSE(LicensedUnlocker::NeedsLicense((root_ / "plain.flv").string()));
  EXPECT_FALSE(LicensedUnlocker::NeedsLicense((root_ / "missing.flv").string()));
}

TEST_F(LicensedUnlockerTest, RefusalsSayWhyAndAPlayingLicenceWinsOverThem) {
  const std::string lesson = Lesson("1.flv.frmv");
  std::array<std::uint8_t, 32> stranger{};
  stranger.fill(9);
  // A licence for another course counts as not found for this lesson.
  Write(root_ / "course" / "other-course.license", Licence({}, "Rust 入门"));
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kNotFound);
  // A licence made out to another viewer key is reported as meant for another machine.
  Write(root_ / "course" / "stranger.license", Licence({}, "Go 入门", stranger));
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kOtherMachine);
  LicenseRights later;
  // Valid from one week ahead (7 × 86400 s); the refusal carries that start time.
  later.not_before = Now() + 7 * 86400;
  Write(root_ / "course" / "later.license", Licence(later));
  const auto not_yet = LicensedUnlocker::Unlock(lesson, true);
  EXPECT_EQ(not_yet.verdict, LicenseVerdict::kNotYetValid);
  EXPECT_EQ(not_yet.when, *later.not_before);
  // Removed so that the next verdicts do not depend on how it ranks against the expired licence.
  fs::remove(root_ / "course" / "later.license");
  LicenseRights ended;
  // Ended an hour ago; the refusal carries the end time and gives no key.
  ended.until = Now() - 3600;
  Write(root_ / "course" / "ended.license", Licence(ended));
  const auto expired = LicensedUnlocker::Unlock(lesson, true);
  EXPECT_EQ(expired.verdict, LicenseVerdict::kExpired);
  EXPECT_EQ(expired.when, *ended.until);
  EXPECT_EQ(expired.key, nullptr);

  // An altered field fails the signature.
  std::string edited = Licence({});
  edited.replace(edited.find("张三"), 6, "李四");
  Write(root_ / "course" / "edited.license", edited);
  // The edited licence's refusal does not take over from the expired licence still in the folder.
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kExpired);

  // One good licence plays despite the refusals of every other licence beside it.
  Write(root_ / "course" / "good.license", Licence({}));
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kOk);
}

TEST_F(LicensedUnlockerTest, AKeptLicencePlaysFromTheDataFolderAndAnythingElseIsRefused) {
  const std::string lesson = Lesson("1.flv.frmv");
  const fs::path given = root_ / "given.license";
  Write(given, Licence({}));
  std::string edited = Licence({});
  edited.replace(edited.find("张三"), 6, "李四");
  Write(root_ / "edited.license", edited);
  Write(root_ / "empty.license", "");

  // Keep refuses a licence whose signature fails, an empty file and a missing file alike.
  EXPECT_EQ(LicensedUnlocker::Keep((root_ / "edited.license").string()),
            LicensedUnlocker::Kept::NotALicense);
  EXPECT_EQ(LicensedUnlocker::Keep((root_ / "empty.license").string()),
            LicensedUnlocker::Kept::NotALicense);
  EXPECT_EQ(LicensedUnlocker::Keep((root_ / "missing.license").string()),
            LicensedUnlocker::Kept::NotALicense);
  // None was kept, and given.license lies outside the course folder, so the lesson finds nothing.
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kNotFound);

  // The original is removed once kept, so the lesson can only play from the kept copy.
  ASSERT_EQ(LicensedUnlocker::Keep(given.string()), LicensedUnlocker::Kept::Kept);
  fs::remove(given);
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kOk);
  // The given path still counts as a licence file after it is removed, while a lesson does not.
  EXPECT_TRUE(LicensedUnlocker::IsLicenseFile(given.string()));
  EXPECT_FALSE(LicensedUnlocker::IsLicenseFile(lesson));
}

TEST_F(LicensedUnlockerTest, TheViewersKeyCopiedToAnotherMachineOpensNothing) {
  const std::string lesson = Lesson("1.flv.frmv");
  Write(root_ / "course" / "good.license", Licence({}));
  const std::string code = LicensedUnlocker::MachineCode();
  // The machine code starts with clip1 while the viewer key matches this machine.
  EXPECT_EQ(code.rfind("clip1", 0), 0u) << code;

  Write(root_ / "machine-id", "fedcba9876543210fedcba9876543210\n");
  // Rewriting the machine ID makes the stored viewer key belong to another machine: unlocks are
  // refused and no machine code is given.
  EXPECT_EQ(LicensedUnlocker::Unlock(lesson, true).verdict, LicenseVerdict::kOtherMachine);
  EXPECT_EQ(LicensedUnlocker::MachineCode(), "");
}

// A lesson read from a byte source, as one at an address is: no folder of its own to look in,
// so a licence plays it once kept, never from where the bytes happen to lie.
TEST_F(LicensedUnlockerTest, ALessonFromASourcePlaysUnderAKeptLicenceOnly) {
  const std::string lesson = Lesson("1.flv.frmv");
  const fs::path beside = root_ / "course" / "beside.license";
  Write(beside, Licence({}));
  // The lesson's bytes are in memory, with no folder, so the licence beside the file on disk is
  // never found.
  container::MemoryByteSource source(Bytes(lesson));
  EXPECT_TRUE(LicensedUnlocker::NeedsLicense(source));
  EXPECT_EQ(LicensedUnlocker::Unlock(source, {}, true).verdict, LicenseVerdict::kNotFound);

  ASSERT_EQ(LicensedUnlocker::Keep(beside.string()), LicensedUnlocker::Kept::Kept);
  const auto result = LicensedUnlocker::Unlock(source, {}, true);
  EXPECT_EQ(result.verdict, LicenseVerdict::kOk);
  ASSERT_NE(result.key, nullptr);
  // The key returned fits the lesson's header bytes.
  EXPECT_TRUE(result.key->Fits(Bytes(lesson).data()));
  EXPECT_NE(result.mark.find("张三"), std::string::npos) << result.mark;

  std::vector<std::uint8_t> cut = Bytes(lesson);
  // Cut to 40 bytes, the header cannot be read, so the unlock reports a sealing problem.
  cut.resize(40);
  container::MemoryByteSource cut_source(std::move(cut));
  EXPECT_NE(LicensedUnlocker::Unlock(cut_source, {}, true).problem, container::SealedResult::kOk);
  container::MemoryByteSource plain({'F', 'L', 'V', 1, 5, 0, 0, 0, 9});
  EXPECT_FALSE(LicensedUnlocker::NeedsLicense(plain));
}

TEST_F(LicensedUnlockerTest, ALessonWhoseHeaderDoesNotReadIsTheFilesFault) {
  const std::string lesson = Lesson("1.flv.frmv");
  // Cut to 40 bytes on disk, the unlock reports a sealing problem and gives no key.
  fs::resize_file(lesson, 40);
  const auto result = LicensedUnlocker::Unlock(lesson, true);
  EXPECT_NE(result.problem, container::SealedResult::kOk);
  EXPECT_EQ(result.key, nullptr);
}

}  // namespace

}  // namespace clip::shell
