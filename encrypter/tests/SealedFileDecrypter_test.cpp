/*
 * Checks that a file sealed by EncryptionJob can be unlocked into a SealedKey and turned back into
 * its plain media by SealedFileDecrypter. Each test follows the same path. SealWithJob writes the
 * sealed file at TargetPathFor(source), Unlock reads that file's header with the password to fill
 * the key, and DecryptFile writes the plain copy. The tests cover the round trip at several sizes
 * and the permissions of the copy. They also check that protected sources are refused, and that a
 * damaged chunk or a stop leaves no output behind.
 */
#include "encrypter/SealedFileDecrypter.h"

#include <gtest/gtest.h>

#include <string>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SecretBytes.h"
#include "encrypter/EncryptionJob.h"
#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

using clip::container::SealedHeader;
using clip::container::SealedKey;
using clip::container::SealedResult;
using clip::container::SecretBytes;

namespace {

using test_files::Bytes;
using test_files::IsRegularFile;
using test_files::RandomBytes;
using test_files::ReadFile;
using test_files::WriteFile;

// Seals source with the encryption job under password; the job's final status.
EncryptStatus SealWithJob(const std::string& source, const std::string& password) {
  EncryptionJob job;
  job.SetSourcePath(source);
  job.SetPassword(SecretBytes(password));
  job.RunEncryption();
  return job.Status();
}

// Returns kIoFailed when the file cannot be opened, before any password work. Otherwise it returns
// whatever SealedKey::Unlock reports and fills key.
SealedResult Unlock(const std::string& path, const std::string& password, SealedKey* key) {
  container::BinaryFile file;
  if (file.Open(path, false) != container::kStatusOk) return SealedResult::kIoFailed;
  return SealedKey::Unlock(file, SecretBytes(password), key);
}

TEST(SealedFileDecrypterTest, JobSealsWithAPasswordAndTheDecrypterGivesTheMediaBack) {
  test_files::TempDir dir;
  // Past one read-and-seal step of the job and not a whole number of chunks.
  for (const std::size_t size : {0ul, 100ul, EncryptionJob::kSealedBlockSize + 70000ul}) {
    // Tags any failure with the size being tried. The sizes are 0 for empty media and 100 for a
    // single partial chunk, plus the larger size described above.
    SCOPED_TRACE(size);
    // Seed 4 gives the same media on every run, so a failure can be reproduced.
    const Bytes media = RandomBytes(size, 4);
    const std::string source = dir / "film.flv";
    WriteFile(source, media);
    ASSERT_EQ(SealWithJob(source, "pw"), EncryptStatus::kSuccess);
    const Bytes sealed = ReadFile(EncryptionJob::TargetPathFor(source));
    ASSERT_TRUE(SealedHeader::IsSealed(sealed.data(), sealed.size()));

    SealedKey key;
    ASSERT_EQ(Unlock(EncryptionJob::TargetPathFor(source), "pw", &key), SealedResult::kOk);
    SealedFileDecrypter decrypter;
    ASSERT_EQ(decrypter.DecryptFile(EncryptionJob::TargetPathFor(source), dir / "out.flv", key),
              SealedResult::kOk);
    EXPECT_EQ(ReadFile(dir / "out.flv"), media);
    // After a successful decrypt, no dot-named temporary file may remain in the folder.
    EXPECT_TRUE(dir.DotFiles().empty());
  }
}

TEST(SealedFileDecrypterTest, ThePlainCopyIsNoMoreReadableThanItsSource) {
  test_files::TempDir dir;
  // With umask 022 a new file would normally be readable by group and others. The copy must
  // instead take the sealed file's tighter mode.
  test_files::ScopedUmask mask(022);
  const std::string source = dir / "private.flv";
  WriteFile(source, RandomBytes(1000));
  ASSERT_EQ(SealWithJob(source, "pw"), EncryptStatus::kSuccess);
  const std::string sealed = EncryptionJob::TargetPathFor(source);
  // Narrowing the sealed file to 0600 is what makes the expected 0600 on the copy come from the
  // source rather than from the umask.
  ASSERT_EQ(::chmod(sealed.c_str(), 0600), 0);
  SealedKey key;
  ASSERT_EQ(Unlock(sealed, "pw", &key), SealedResult::kOk);
  SealedFileDecrypter decrypter;
  ASSERT_EQ(decrypter.DecryptFile(sealed, dir / "out.flv", key), SealedResult::kOk);
  EXPECT_EQ(test_files::PermissionsOf(dir / "out.flv"), 0600u);
}

TEST(SealedFileDecrypterTest, AProtectedSourceOfEitherVersionIsNotSealedAgain) {
  test_files::TempDir dir;
  const std::string source = dir / "film.flv";
  WriteFile(source, RandomBytes(5000));
  ASSERT_EQ(SealWithJob(source, "pw"), EncryptStatus::kSuccess);
  const std::string sealed = EncryptionJob::TargetPathFor(source);
  // Sealing an already sealed file under a password is refused.
  EXPECT_EQ(SealWithJob(sealed, "pw"), EncryptStatus::kAlreadyProtected);

  // A job with no password set. Its output must also be recognised as protected by the password
  // job below.
  EncryptionJob version1;
  version1.SetSourcePath(source);
  version1.RunEncryption();
  ASSERT_EQ(version1.Status(), EncryptStatus::kSuccess);
  EXPECT_EQ(SealWithJob(sealed, "pw"), EncryptStatus::kAlreadyProtected);
  // Neither refusal may leave a file named sealed plus ".frmv".
  EXPECT_FALSE(IsRegularFile(sealed + ".frmv"));
}

TEST(SealedFileDecrypterTest, ADamagedChunkOrAStopLeavesNoOutputAndThePreviousTargetAlone) {
  test_files::TempDir dir;
  // Exactly five chunks, so the damaged chunk sits between intact ones.
  const Bytes media = RandomBytes(5 * SealedHeader::kChunkSize);
  const std::string source = dir / "film.flv";
  WriteFile(source, media);
  ASSERT_EQ(SealWithJob(source, "pw"), EncryptStatus::kSuccess);
  const std::string sealed = EncryptionJob::TargetPathFor(source);
  SealedKey key;
  // The key is taken before the damage, and the header is not touched, so only the chunk check can
  // catch the change.
  ASSERT_EQ(Unlock(sealed, "pw", &key), SealedResult::kOk);
  Bytes damaged = ReadFile(sealed);
  // Flips one bit 17 bytes into chunk 3 as it is stored in the file.
  damaged[SealedHeader::ChunkFileOffset(3) + 17] ^= 0x01;
  WriteFile(sealed, damaged);
  // An existing output file, to show that a failed decrypt does not replace it.
  WriteFile(dir / "out.flv", Bytes{'o', 'l', 'd'});

  SealedFileDecrypter decrypter;
  EXPECT_EQ(decrypter.DecryptFile(sealed, dir / "out.flv", key), SealedResult::kChunkDamaged);
  // The reported offset is in plain media, 3 × kChunkSize, not the file offset used to damage it.
  EXPECT_EQ(decrypter.damaged_offset(), 3u * SealedHeader::kChunkSize);
  EXPECT_EQ(ReadFile(dir / "out.flv"), (Bytes{'o', 'l', 'd'}));

  // A stop that is requested at once must give kIoFailed with stopped() set, create no output and
  // leave no temporary file.
  decrypter.SetStopRequested([] { return true; });
  EXPECT_EQ(decrypter.DecryptFile(sealed, dir / "new.flv", key), SealedResult::kIoFailed);
  EXPECT_TRUE(decrypter.stopped());
  EXPECT_FALSE(IsRegularFile(dir / "new.flv"));
  EXPECT_TRUE(dir.DotFiles().empty());
}

}  // namespace

}  // namespace clip::encrypt
