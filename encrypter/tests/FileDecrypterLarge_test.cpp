// The decrypt command on a protected file of 5 GiB: the bytes past 2^31 and 2^32 come out
// at their own offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "container/tests/SparseMediaFiles.h"
#include "encrypter/FileDecrypter.h"

namespace clip::encrypt {

using clip::container::SparseMediaFiles;

namespace {

std::vector<std::uint8_t> ReadAt(const std::string& path, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

TEST(FileDecrypterLargeTest, BytesPastTwoAndFourGibibytesLandAtTheirOffsets) {
  const SparseMediaFiles sparse;
  // The plain copy takes its whole size on disk for a moment.
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(
      std::filesystem::path(sparse.PathOf("lecture.flv")).parent_path(), error);
  if (error || space.available < SparseMediaFiles::kMediaSize + (std::uint64_t{1} << 30)) {
    GTEST_SKIP() << "needs 6 GiB free for the plain copy";
  }
  const std::string sealed = sparse.WriteProtected("lecture.flv.frmv");
  const std::string plain = sparse.PathOf("lecture.flv");
  {
    FileDecrypter decrypter;
    ASSERT_TRUE(decrypter.DecryptFile(sealed, plain));
  }
  // The plain copy is not sparse: free its space before anything else is checked.
  const std::uint64_t size = std::filesystem::file_size(plain);
  std::vector<std::vector<std::uint8_t>> found;
  for (const SparseMediaFiles::Marker& marker : SparseMediaFiles::Markers()) {
    found.push_back(ReadAt(plain, marker.offset, marker.bytes.size()));
  }
  std::filesystem::remove(plain);

  EXPECT_EQ(size, SparseMediaFiles::kMediaSize);
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], SparseMediaFiles::Markers()[i].bytes)
        << "at " << SparseMediaFiles::Markers()[i].offset;
  }
}

}  // namespace

}  // namespace clip::encrypt
