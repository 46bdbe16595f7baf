/*
 * Checks that a seller keyring hands out one key per course name and keeps them across a password
 * seal and open. The round trip must bring back the same public key, course names and key bytes.
 * Opening must refuse a wrong password, an edited salt, an out-of-range work factor and a
 * truncated file, each with its own result.
 */
#include "license/SellerKeyring.h"

#include <gtest/gtest.h>

#include "license/LicenseCrypto.h"

namespace clip::license {
namespace {

// Cheap enough for a test; the file records its own factor.
constexpr std::uint8_t kTestLogN = 10;

TEST(SellerKeyringTest, KeepsItsKeysUnderThePasswordAndNothingElseOpensIt) {
  SellerKeyring ring;
  ASSERT_TRUE(ring.Generate());
  // With true, an unknown name gets a new key; with false, lookup only, so an absent name gives
  // null.
  const container::SecretBytes* go = ring.CourseKey("Go 入门", true);
  ASSERT_NE(go, nullptr);
  // The pointer refers into the ring, so the bytes are copied to compare after reopening.
  const container::SecretBytes go_key = go->Copy();
  ASSERT_NE(ring.CourseKey("Rust", true), nullptr);
  // Asking again returns the same stored key, not a new one.
  EXPECT_EQ(ring.CourseKey("Go 入门", true), go);
  EXPECT_EQ(ring.CourseKey("missing", false), nullptr);
  // A name holding a newline is refused even when creation is asked for.
  EXPECT_EQ(ring.CourseKey("bad\nname", true), nullptr);

  const container::SecretBytes password(std::string_view("卖家的密码"));
  const std::string file = ring.Seal(password, kTestLogN);
  ASSERT_FALSE(file.empty());
  // No key in the clear.
  EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(go_key.data()), 32)),
            std::string::npos);

  SellerKeyring back;
  ASSERT_EQ(back.Open(file, password), SellerKeyring::Result::kOk);
  EXPECT_EQ(back.public_key(), ring.public_key());
  EXPECT_EQ(back.Courses(), (std::vector<std::string>{"Go 入门", "Rust"}));
  ASSERT_NE(back.CourseKey("Go 入门", false), nullptr);
  EXPECT_TRUE(back.CourseKey("Go 入门", false)->Equals(go_key));

  SellerKeyring refused;
  EXPECT_EQ(refused.Open(file, container::SecretBytes(std::string_view("guess"))),
            SellerKeyring::Result::kWrongPassword);
  std::string edited = file;
  edited[20] = static_cast<char>(edited[20] ^ 1);  // the salt
  // A changed salt derives a different key, so it is reported the same way as a wrong password.
  EXPECT_EQ(refused.Open(edited, password), SellerKeyring::Result::kWrongPassword);
  edited = file;
  edited[8] = 40;  // a work factor no reader runs
  EXPECT_EQ(refused.Open(edited, password), SellerKeyring::Result::kDamaged);
  // A cut-short file is reported as damaged, not as a wrong password.
  EXPECT_EQ(refused.Open(file.substr(0, 50), password), SellerKeyring::Result::kDamaged);
}

}  // namespace
}  // namespace clip::license
