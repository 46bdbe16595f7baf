/*
 * Checks SellerCourseKey::Load, which opens a seller keyring file with its password and hands out
 * the key, course name and seller public key for one course. When the course is missing, Load adds
 * it to the file first. MakeKeyring writes a fresh keyring and Reopened reads it back, so tests
 * can see what Load kept. OpenedWithLicence plays a new viewer. It has the keyring issue and sign
 * a licence, opens the course key with the viewer's secret, unlocks the licensed header and reads
 * the media back through ProtectedReader. The last test seals a course folder with CourseSealing
 * and checks that only that course's key opens the results.
 */
#include "encrypter/SellerCourseKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "container/BinaryFile.h"
#include "container/LicensedHeader.h"
#include "container/ProtectedReader.h"
#include "container/SealedKey.h"
#include "encrypter/CourseSealing.h"
#include "encrypter/tests/TestFiles.h"
#include "license/License.h"
#include "license/LicenseCrypto.h"
#include "license/LicenseFiles.h"
#include "license/SellerKeyring.h"
#include "license/WipedArray.h"

namespace clip::encrypt {

namespace {

namespace fs = std::filesystem;
using clip::container::SealedResult;
using clip::container::SecretBytes;
using Result = SellerCourseKey::Result;
using test_files::Bytes;
using test_files::RandomBytes;
using test_files::ReadFile;
using test_files::WriteFile;

// Passed to every SellerKeyring::Seal and SellerCourseKey::Load call in these tests, so all of
// them use one setting.
constexpr std::uint8_t kTestLogN = 10;

// A keyring written at path under password, holding the courses given.
license::SellerKeyring MakeKeyring(const std::string& path, const std::string& password,
                                   std::initializer_list<const char*> courses = {}) {
  license::SellerKeyring ring;
  EXPECT_TRUE(ring.Generate());
  // A true second argument adds the course when it is missing. Elsewhere these tests look courses
  // up with false and get null when the course is absent.
  for (const char* course : courses) EXPECT_TRUE(ring.CourseKey(course, true));
  EXPECT_TRUE(
      license::LicenseFiles::WritePrivate(path, ring.Seal(SecretBytes(password), kTestLogN)));
  // The ring in memory matches the file, so tests can compare keys and the public key against it.
  return ring;
}

// The keyring at path opened with password.
license::SellerKeyring Reopened(const std::string& path, const std::string& password) {
  license::SellerKeyring ring;
  // The read is capped at kMaxFileSize. On a failed read, value_or("") turns the failure into a
  // failed Open and a test failure rather than a crash.
  const auto file = license::LicenseFiles::Read(path, license::SellerKeyring::kMaxFileSize);
  EXPECT_TRUE(file);
  EXPECT_EQ(ring.Open(file.value_or(""), SecretBytes(password)),
            license::SellerKeyring::Result::kOk);
  return ring;
}

// What the licensed file at path opens to with a licence the keyring issues for course to a
// new viewer; empty when it does not open. The file's header must name course and seller.
Bytes OpenedWithLicence(const fs::path& path, license::SellerKeyring& ring,
                        const std::string& course) {
  container::BinaryFile file;
  // Room for the largest header. got reports how many bytes were actually read, which is fewer for
  // a short file.
  std::uint8_t head[container::LicensedHeader::kMaxSize] = {};
  std::uint32_t got = 0;
  if (file.Open(path.string(), false) != container::kStatusOk ||
      file.ReadAt(head, sizeof head, &got, 0) != container::kStatusOk) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  container::LicensedHeader header;
  EXPECT_EQ(container::LicensedHeader::Parse(head, got, &header), SealedResult::kOk);
  EXPECT_EQ(header.course, course);
  // The first 32 bytes of seller_key must equal the keyring's public key.
  EXPECT_TRUE(std::equal(header.seller_key, header.seller_key + 32, ring.public_key().begin()));

  license::SecretKey viewer_secret;
  // Each call makes a fresh viewer key pair. The public half is what the licence is addressed to.
  std::array<std::uint8_t, 32> viewer{};
  EXPECT_TRUE(license::LicenseCrypto::Random(viewer_secret.span()));
  EXPECT_TRUE(license::LicenseCrypto::X25519Public(viewer_secret.span(), viewer));
  const SecretBytes* course_key = ring.CourseKey(course, false);
  // A course the keyring does not hold gives empty bytes, with no added failure.
  if (course_key == nullptr) return {};
  // The licence carries the course key, the seller and viewer public keys, a name, an empty field
  // and a number. It is then signed with the keyring's seed and parsed back from its text.
  const auto made =
      license::License::Make(course, std::span<const std::uint8_t, 32>(course_key->data(), 32),
                             ring.public_key(), viewer, "张三", {}, 1'800'000'000);
  // Each step runs only if the one before produced a value. Any failure leaves licence empty,
  // which is reported below.
  const auto text = made ? made->Sign(ring.seed()) : std::nullopt;
  const auto licence = text ? license::License::Read(*text) : std::nullopt;
  license::SecretKey opened;
  // The course key comes back out of the licence only with the viewer's secret.
  if (!licence || !licence->OpenCourseKey(viewer_secret.span(), opened.span())) {
    ADD_FAILURE() << "no licence for " << course;
    return {};
  }
  // Held by shared_ptr because ProtectedReader::Open takes shared ownership of a const key.
  auto key = std::make_shared<container::SealedKey>();
  EXPECT_EQ(container::SealedKey::UnlockLicensed(head, got, opened.span(), key.get()),
            SealedResult::kOk);
  container::ProtectedReader reader;
  if (reader.Open(file, std::shared_ptr<const container::SealedKey>(key)) != SealedResult::kOk)
    return {};
  // Sized from the reader's media size and read in one call from offset 0. Resizing to the count
  // actually read makes a short read show up as a mismatch with the expected bytes.
  Bytes bytes(reader.media_size());
  std::uint32_t read = 0;
  // Empty media skips the read entirely.
  if (!bytes.empty()) {
    EXPECT_EQ(reader.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, &read),
              container::kStatusOk);
  }
  bytes.resize(read);
  return bytes;
}

TEST(SellerCourseKeyTest, GivesAHeldCourseKeyAndKeepsANewCourseBeforeHandingOutItsKey) {
  test_files::TempDir dir;
  const std::string path = dir / "keyring";
  license::SellerKeyring ring = MakeKeyring(path, "seller pw", {"Go 入门"});

  // A course already in the keyring comes back with the same key and the keyring's public key.
  SellerCourseKey held;
  ASSERT_EQ(SellerCourseKey::Load(path, SecretBytes("seller pw"), "Go 入门", &held, kTestLogN),
            Result::kOk);
  EXPECT_EQ(held.course, "Go 入门");
  EXPECT_TRUE(held.key.Equals(*ring.CourseKey("Go 入门", false)));
  EXPECT_EQ(held.seller, ring.public_key());

  SellerCourseKey fresh;
  // A course the keyring lacks is still loaded successfully.
  ASSERT_EQ(SellerCourseKey::Load(path, SecretBytes("seller pw"), "Rust 进阶", &fresh, kTestLogN),
            Result::kOk);
  // Reading the file again shows the new course already stored, with the same key Load handed out.
  license::SellerKeyring kept = Reopened(path, "seller pw");
  EXPECT_EQ(kept.Courses(), (std::vector<std::string>{"Go 入门", "Rust 进阶"}));
  EXPECT_TRUE(fresh.key.Equals(*kept.CourseKey("Rust 进阶", false)));
}

TEST(SellerCourseKeyTest, RefusesWithoutChangingTheKeyring) {
  test_files::TempDir dir;
  const std::string path = dir / "keyring";
  MakeKeyring(path, "seller pw");
  const Bytes before = ReadFile(path);
  // Each case must fail with its own result. The cases are a wrong password, a missing keyring
  // file, and course names that are empty, contain a line break or run to 257 characters.
  const struct {
    std::string keyring;
    std::string password;
    std::string course;
    Result result;
  } cases[] = {
      {path, "wrong", "Go 入门", Result::kWrongPassword},
      {dir / "none", "seller pw", "Go 入门", Result::kNoKeyring},
      {path, "seller pw", "", Result::kBadCourseName},
      {path, "seller pw", "line\nbreak", Result::kBadCourseName},
      {path, "seller pw", std::string(257, 'a'), Result::kBadCourseName},
  };
  for (const auto& c : cases) {
    SellerCourseKey out;
    EXPECT_EQ(SellerCourseKey::Load(c.keyring, SecretBytes(c.password), c.course, &out, kTestLogN),
              c.result)
        << c.password << " " << c.course;
    // A refusal hands out no key.
    EXPECT_TRUE(out.key.empty());
    // Every refusal result has a text to show.
    EXPECT_NE(std::string(SellerCourseKey::ResultText(c.result)), "");
  }
  // No refusal changes the keyring file by a single byte.
  EXPECT_EQ(ReadFile(path), before);
  // A missing keyring is not created.
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(SellerCourseKeyTest, CourseSealingWithTheKeySealsEveryLessonAndSubtitleForTheCourse) {
  test_files::TempDir dir;
  const fs::path course = dir / "course";
  const fs::path output = dir / "out";
  fs::create_directories(course);
  // The length is not a whole multiple of 65536, so the last part is short. Seed 5 keeps the bytes
  // fixed across runs.
  const Bytes lesson = RandomBytes(2 * 65536 + 7, 5);
  const Bytes subtitle = {'1', '\n', 'x'};
  WriteFile(course / "第1课.mp4", lesson);
  WriteFile(course / "第1课.srt", subtitle);
  const std::string path = dir / "keyring";
  MakeKeyring(path, "seller pw");

  SellerCourseKey key;
  ASSERT_EQ(SellerCourseKey::Load(path, SecretBytes("seller pw"), "课程 A", &key, kTestLogN),
            Result::kOk);
  // The plan comes from CoursePlan::Read, and the loaded key is moved into the sealing, which then
  // owns it.
  CourseSealing sealing(course, output, CoursePlan::Read(course, output, false), std::move(key));
  // After Begin, Advance is polled until it returns false. The two-minute deadline turns a sealing
  // that never finishes into a failure.
  ASSERT_TRUE(sealing.Begin(std::chrono::steady_clock::now()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (sealing.Advance()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Both the lesson and its subtitle must seal successfully.
  EXPECT_EQ(sealing.CountOf(EncryptStatus::kSuccess), 2u);
  EXPECT_TRUE(fs::exists(output / "course.txt"));

  license::SellerKeyring ring = Reopened(path, "seller pw");
  EXPECT_EQ(OpenedWithLicence(output / "第1课.mp4.frmv", ring, "课程 A"), lesson);
  EXPECT_EQ(OpenedWithLicence(output / "第1课.srt.frmv", ring, "课程 A"), subtitle);
  // Another course's licence does not open them.
  ASSERT_TRUE(ring.CourseKey("课程 B", true));
  container::BinaryFile file;
  std::uint8_t head[container::LicensedHeader::kMaxSize] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(file.Open((output / "第1课.mp4.frmv").string(), false), container::kStatusOk);
  ASSERT_EQ(file.ReadAt(head, sizeof head, &got, 0), container::kStatusOk);
  container::SealedKey other;
  // That key is turned away by the lesson's header as a wrong password.
  EXPECT_EQ(
      container::SealedKey::UnlockLicensed(
          head, got, std::span<const std::uint8_t, 32>(ring.CourseKey("课程 B", false)->data(), 32),
          &other),
      SealedResult::kWrongPassword);
}

}  // namespace

}  // namespace clip::encrypt
