/*
 * Checks that a viewer key sealed against a machine-id file opens only with that same id. The
 * sealed file has the fixed size kFileSize and does not hold the secret in the clear. A different
 * id, an unreadable or malformed id file, a truncated file and a changed public key each give
 * their own result.
 */
#include "license/ViewerKey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace clip::license {
namespace {

// mkstemp fills in the X's and creates the file, which is then rewritten with the id; the test
// removes it at the end.
std::string MachineIdFile(const char* id) {
  char path[] = "/tmp/clip-machine-id-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << id;
  return path;
}

TEST(ViewerKeyTest, OpensOnItsOwnMachineOnly) {
  const std::string here = MachineIdFile("0123456789abcdef0123456789abcdef\n");
  const std::string there = MachineIdFile("fedcba9876543210fedcba9876543210\n");
  // Text that does not have the hex form of the other two ids.
  const std::string broken = MachineIdFile("not a machine id\n");

  ViewerKey key;
  ASSERT_TRUE(key.Generate());
  const std::string file = key.Seal(here);
  ASSERT_EQ(file.size(), ViewerKey::kFileSize);
  EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(key.secret().data()), 32)),
            std::string::npos);

  ViewerKey back;
  ASSERT_EQ(back.Open(file, here), ViewerKey::Result::kOk);
  EXPECT_TRUE(std::equal(back.secret().begin(), back.secret().end(), key.secret().begin()));
  EXPECT_TRUE(
      std::equal(back.public_key().begin(), back.public_key().end(), key.public_key().begin()));

  ViewerKey moved;
  EXPECT_EQ(moved.Open(file, there), ViewerKey::Result::kOtherMachine);
  // A malformed or missing id file is told apart from a mismatching one.
  EXPECT_EQ(moved.Open(file, broken), ViewerKey::Result::kNoMachineId);
  EXPECT_EQ(moved.Open(file, "/nonexistent/machine-id"), ViewerKey::Result::kNoMachineId);
  // One byte short of the fixed size is damage.
  EXPECT_EQ(moved.Open(file.substr(1), here), ViewerKey::Result::kDamaged);
  std::string swapped = file;
  swapped[8] = static_cast<char>(swapped[8] ^ 1);  // another public key beside the sealed one
  // The stored public key no longer matches the sealed one, which reads the same as a foreign
  // machine.
  EXPECT_EQ(moved.Open(swapped, here), ViewerKey::Result::kOtherMachine);
  // Sealing against a malformed id yields an empty string.
  EXPECT_TRUE(key.Seal(broken).empty());

  for (const std::string& path : {here, there, broken}) std::remove(path.c_str());
}

}  // namespace
}  // namespace clip::license
