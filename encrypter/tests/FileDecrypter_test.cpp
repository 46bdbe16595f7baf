#include "encrypter/FileDecrypter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "encrypter/EncryptionJob.h"
#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

namespace {

using test_files::Bytes;
using test_files::IsRegularFile;
using test_files::RandomBytes;
using test_files::ReadFile;
using test_files::WriteFile;

class FileDecrypterTest : public ::testing::Test {
 protected:
  // Seals media of the given size and returns the protected file's path.
  std::string MakeProtected(const std::string& name, std::size_t size) {
    const std::string plain = dir_ / name;
    WriteFile(plain, RandomBytes(size, static_cast<std::uint32_t>(size)));
    EncryptionJob job;
    job.SetSourcePath(plain);
    job.RunEncryption();
    EXPECT_EQ(job.Status(), EncryptStatus::kSuccess);
    return EncryptionJob::TargetPathFor(plain);
  }

  test_files::TempDir dir_;
  FileDecrypter decrypter_;
};

TEST_F(FileDecrypterTest, RoundTripAcrossChunkBoundaries) {
  // Media sizes whose protected files end inside, exactly at, and one byte past
  // the first 5 MiB read, and one that takes three reads.
  constexpr std::size_t kRead = FileDecrypter::kInputBufferSize;
  for (std::size_t media : {std::size_t{1}, std::size_t{96}, std::size_t{97}, kRead - 72,
                            kRead - 71, 2 * kRead + 12345}) {
    SCOPED_TRACE(media);
    const std::string name = "film" + std::to_string(media) + ".flv";
    const std::string sealed = MakeProtected(name, media);
    const std::string target = FileDecrypter::TargetPathFor(sealed);
    EXPECT_EQ(target, dir_ / (name + ".frmv.flv"));
    ASSERT_TRUE(decrypter_.DecryptFile(sealed, target));
    EXPECT_TRUE(ReadFile(target) == ReadFile(dir_ / name));
  }
}

TEST_F(FileDecrypterTest, ThePlainCopyIsNoMoreReadableThanItsSource) {
  test_files::ScopedUmask mask(022);
  const std::string sealed = MakeProtected("private.flv", 300);
  const std::string target = FileDecrypter::TargetPathFor(sealed);
  for (const unsigned permissions : {0600u, 0640u, 0644u}) {
    ASSERT_EQ(::chmod(sealed.c_str(), permissions), 0);
    ASSERT_TRUE(decrypter_.DecryptFile(sealed, target));
    EXPECT_EQ(test_files::PermissionsOf(target), permissions);
  }
}

TEST_F(FileDecrypterTest, SecondDecryptionRewritesTheTarget) {
  const std::string sealed = MakeProtected("again.flv", 300);
  const std::string target = FileDecrypter::TargetPathFor(sealed);
  WriteFile(target, RandomBytes(10000, 1));
  ASSERT_TRUE(decrypter_.DecryptFile(sealed, target));
  ASSERT_TRUE(decrypter_.DecryptFile(sealed, target));
  EXPECT_TRUE(ReadFile(target) == ReadFile(dir_ / "again.flv"));
}

// A stop asked for between chunks, or after the last one, ends the command with a failure
// that leaves the target as it was.
TEST_F(FileDecrypterTest, StopsBetweenChunksWhenAskedAndKeepsThePreviousTarget) {
  constexpr std::size_t kRead = FileDecrypter::kInputBufferSize;
  const std::string sealed = MakeProtected("long.flv", 2 * kRead);
  const std::string target = FileDecrypter::TargetPathFor(sealed);
  const Bytes previous = RandomBytes(100, 5);
  // The whole file takes three chunks; the last question comes before the rename.
  for (int stop_at : {2, 4}) {
    SCOPED_TRACE(stop_at);
    WriteFile(target, previous);
    int asked = 0;
    decrypter_.SetStopRequested([&asked, stop_at] { return ++asked == stop_at; });
    EXPECT_FALSE(decrypter_.DecryptFile(sealed, target));
    EXPECT_EQ(asked, stop_at);
    EXPECT_TRUE(ReadFile(target) == previous);
    EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
  }
}

TEST_F(FileDecrypterTest, PlainAndEmptyAndMissingSources) {
  const std::string plain = dir_ / "plain.flv";
  WriteFile(plain, RandomBytes(4096));
  EXPECT_FALSE(decrypter_.DecryptFile(plain, plain + ".flv"));
  EXPECT_FALSE(std::filesystem::exists(plain + ".flv"));
  EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});

  const std::string empty = dir_ / "empty.frmv";
  WriteFile(empty, {});
  EXPECT_TRUE(decrypter_.DecryptFile(empty, empty + ".flv"));
  EXPECT_TRUE(IsRegularFile(empty + ".flv"));
  EXPECT_EQ(std::filesystem::file_size(empty + ".flv"), 0u);

  const std::string missing = dir_ / "missing.frmv";
  EXPECT_FALSE(decrypter_.DecryptFile(missing, missing + ".flv"));
  EXPECT_FALSE(std::filesystem::exists(missing + ".flv"));

  // Without a size to go by these would pass for empty protected files.
  const std::string pipe = dir_ / "pipe.frmv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string proc = dir_ / "status.frmv";
  std::filesystem::create_symlink("/proc/self/status", proc);
  for (const std::string& odd : {pipe, proc}) {
    EXPECT_FALSE(decrypter_.DecryptFile(odd, odd + ".flv")) << odd;
    EXPECT_FALSE(std::filesystem::exists(odd + ".flv")) << odd;
  }
  EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
}

TEST_F(FileDecrypterTest, TruncatedProtectedFileStillDecodesWhatIsThere) {
  // The body has no check value: a cut-off file decodes to the media it still holds.
  const std::string sealed = MakeProtected("cut.flv", 1000);
  Bytes bytes = ReadFile(sealed);
  bytes.resize(500);
  WriteFile(sealed, bytes);
  ASSERT_TRUE(decrypter_.DecryptFile(sealed, sealed + ".flv"));
  const Bytes media = ReadFile(dir_ / "cut.flv");
  EXPECT_TRUE(ReadFile(sealed + ".flv") == Bytes(media.begin(), media.begin() + 500 - 72));
}

}  // namespace

}  // namespace clip::encrypt
