// The licence's two published constructions checked by the tools that define them: its course
// key opens with `age -d -i` and the viewer's identity, and its signature verifies with
// `minisign -V` and the seller's public key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "license/Bech32.h"
#include "license/License.h"
#include "license/LicenseCrypto.h"
#include "license/MinisignSignature.h"
#include "license/WipedArray.h"

namespace clip::license {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory from mkdtemp, removed whole in TearDown, so files written for
// the external tools never collide between tests.
class LicenseInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/clip-license-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the full path, ready for a command line; neither the mkdtemp template nor the names
  // the tests pass contain spaces.
  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Exit status of a shell command, its output discarded.
  static int Run(const std::string& command) {
    // std::system runs the line through the shell. A command that does not exit normally, such as
    // one killed by a signal, gives -1 instead of an exit status.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // command -v is the shell's lookup, so a missing tool exits nonzero and the test is skipped.
  static bool Have(const char* program) { return Run(std::string("command -v ") + program) == 0; }

  fs::path dir_;
};

TEST_F(LicenseInteropTest, AgeOpensTheCourseKeyWithTheViewersIdentityOnly) {
  if (!Have("age")) GTEST_SKIP() << "age is not installed";
  SecretKey course_key, viewer_secret, stranger_secret, seller_seed;
  std::array<std::uint8_t, 32> viewer{}, seller{};
  ASSERT_TRUE(
      LicenseCrypto::Random(course_key.span()) && LicenseCrypto::Random(viewer_secret.span()) &&
      LicenseCrypto::Random(stranger_secret.span()) && LicenseCrypto::Random(seller_seed.span()) &&
      LicenseCrypto::X25519Public(viewer_secret.span(), viewer) &&
      LicenseCrypto::Ed25519Public(seller_seed.span(), seller));
  const auto license = License::Make("课程", course_key.span(), seller, viewer, "王五", {}, 1);
  ASSERT_TRUE(license);

  const std::string envelope = Write("key.age", license->envelope);
  // age reads identities in its secret-key Bech32 form, which is upper case with the
  // AGE-SECRET-KEY- prefix, one per line.
  const std::string identity =
      Write("viewer.txt", Bech32::Encode("AGE-SECRET-KEY-", viewer_secret.span(), true) + "\n");
  const std::string stranger =
      Write("stranger.txt", Bech32::Encode("AGE-SECRET-KEY-", stranger_secret.span(), true) + "\n");
  const std::string out = (dir_ / "out").string();
  // Decrypting with the viewer's identity must succeed and give exactly the 32 course-key bytes.
  ASSERT_EQ(Run("age -d -i " + identity + " -o " + out + " " + envelope), 0);
  const std::string opened = Slurp(out);
  EXPECT_EQ(opened, std::string(reinterpret_cast<const char*>(course_key.data()), 32));
  // A random stranger's identity must not open the envelope; the appended "2" keeps its output
  // apart from the first one.
  EXPECT_NE(Run("age -d -i " + stranger + " -o " + out + "2 " + envelope), 0);

  // And what age writes to the viewer's key is read back the same way.
  const std::string course_file = Write("course.key", opened);
  // The recipient is the viewer's public key in lower-case Bech32 under the age prefix.
  const std::string recipient = Bech32::Encode("age", viewer, false);
  ASSERT_EQ(Run("age -r " + recipient + " -o " + out + ".age " + course_file), 0);
  SecretKey back;
  // Only the envelope is replaced, so OpenCourseKey is tested on age's own output.
  License from_age = *license;
  from_age.envelope = Slurp(out + ".age");
  ASSERT_TRUE(from_age.OpenCourseKey(viewer_secret.span(), back.span()));
  EXPECT_TRUE(LicenseCrypto::Equal(back.span(), course_key.span()));
}

TEST_F(LicenseInteropTest, MinisignVerifiesTheLicenceWithTheSellersKeyAndRefusesAnEdit) {
  if (!Have("minisign")) GTEST_SKIP() << "minisign is not installed";
  SecretKey course_key, viewer_secret, seller_seed, other_seed;
  std::array<std::uint8_t, 32> viewer{}, seller{}, other{};
  ASSERT_TRUE(
      LicenseCrypto::Random(course_key.span()) && LicenseCrypto::Random(viewer_secret.span()) &&
      LicenseCrypto::Random(seller_seed.span()) && LicenseCrypto::Random(other_seed.span()) &&
      LicenseCrypto::X25519Public(viewer_secret.span(), viewer) &&
      LicenseCrypto::Ed25519Public(seller_seed.span(), seller) &&
      LicenseCrypto::Ed25519Public(other_seed.span(), other));
  LicenseRights rights;
  rights.plays = 3;
  const auto license = License::Make("课程", course_key.span(), seller, viewer, "王五", rights, 1);
  ASSERT_TRUE(license);
  const auto text = license->Sign(seller_seed.span());
  ASSERT_TRUE(text);
  // The signed text is the body followed by the minisign signature lines, which begin at the
  // untrusted comment.
  const std::size_t split = text->find("untrusted comment: ");
  const std::string body = Write("license", text->substr(0, split));
  // minisign -V looks for the signature at the message path with .minisig appended.
  Write("license.minisig", text->substr(split));
  const std::string key = MinisignSignature::PublicKeyBase64(seller);
  EXPECT_EQ(Run("minisign -V -H -q -P " + key + " -m " + body), 0);
  // The same body checked against another seller's key must not verify.
  EXPECT_NE(Run("minisign -V -q -P " + MinisignSignature::PublicKeyBase64(other) + " -m " + body),
            0);
  // Rewrites only the body file, raising plays from 3 to 9 ("plays: 3" is 8 characters); the
  // signature file stays as it was.
  Write("license", license->Body().replace(license->Body().find("plays: 3"), 8, "plays: 9"));
  EXPECT_NE(Run("minisign -V -q -P " + key + " -m " + body), 0);
}

}  // namespace
}  // namespace clip::license
