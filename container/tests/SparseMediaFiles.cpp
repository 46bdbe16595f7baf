/*
 * Builds the large sparse test files: each writer first sizes its file with ftruncate, so every
 * byte it never writes stays a hole on disk, then writes only the header and the markers.
 * OutputFile does all the writing, and Markers() gives the plain and the protected layouts the
 * same bytes at the same media offsets. The protected writer puts the codec's body key into the
 * encoded head and scrambles each marker with that same codec object.
 */
#include "container/tests/SparseMediaFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "container/ContainerCodec.h"

namespace clip::container {

namespace {

// Length of each marker; 32 bytes at offset 2^32 - 1 reach past 2^32.
constexpr std::size_t kMarkerBytes = 32;

// "FLV", version 1, audio and video, header size 9, first previous-tag size 0.
constexpr std::array<std::uint8_t, 13> kFlvHeader = {0x46, 0x4C, 0x56, 0x01, 0x05, 0x00, 0x00,
                                                     0x00, 0x09, 0x00, 0x00, 0x00, 0x00};

std::vector<std::uint8_t> MarkerBytes(std::uint64_t offset) {
  std::vector<std::uint8_t> bytes(kMarkerBytes);
  // Shifting by 8 * (i % 5) mixes in the low five bytes of the offset, enough for offsets up to
  // 4,500,000,000; the modulo and the +1 keep every byte in 1..255. For offset 2147483647, byte 0
  // is 2147483647 % 255 + 1 = 128.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Never zero, and different for every marker, so neither a hole nor another marker
    // can pass for it.
    bytes[i] = static_cast<std::uint8_t>(((offset >> (8 * (i % 5))) + i * 29) % 255 + 1);
  }
  return bytes;
}

// Closes the descriptor on every path out.
class OutputFile {
 public:
  // Truncates any earlier file of the same name, and the file is readable by its owner alone.
  explicit OutputFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd_ < 0) Fail("open");
  }
  ~OutputFile() { ::close(fd_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // pwrite may write fewer bytes than asked, so the loop advances and retries until count is used
  // up; an interrupted call is simply retried.
  void WriteAt(const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
      const ssize_t n = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write is treated as failure so the loop cannot spin forever.
      if (n <= 0) Fail("write");
      bytes += n;
      count -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
  }
  // Setting the full size before any write leaves the untouched ranges as holes, which read back
  // as zeros.
  void Resize(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("resize");
  }

 private:
  // Reads errno at once, so it must be called right after the failing system call.
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("cannot ") + what + " " + path_ + ": " +
                             std::strerror(errno));
  }

  std::string path_;
  int fd_;
};

}  // namespace

SparseMediaFiles::SparseMediaFiles() {
  std::string pattern = (std::filesystem::temp_directory_path() / "clip_sparse_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string's own buffer must be writable.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  folder_ = pattern;
}

SparseMediaFiles::~SparseMediaFiles() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(folder_, ignored);
}

const std::vector<SparseMediaFiles::Marker>& SparseMediaFiles::Markers() {
  // A function-local static, built once on first call even when called from several threads.
  static const std::vector<Marker> markers = [] {
    std::vector<Marker> all;
    for (const std::uint64_t offset : {std::uint64_t{2147483647}, std::uint64_t{3000000000},
                                       std::uint64_t{4294967295}, std::uint64_t{4500000000}}) {
      all.push_back({offset, MarkerBytes(offset)});
    }
    return all;
  }();
  return markers;
}

std::string SparseMediaFiles::PathOf(const std::string& name) const {
  return (folder_ / name).string();
}

std::string SparseMediaFiles::WritePlain(const std::string& name) const {
  const std::string path = PathOf(name);
  OutputFile file(path);
  file.Resize(kMediaSize);
  file.WriteAt(kFlvHeader.data(), kFlvHeader.size(), 0);
  for (const Marker& marker : Markers()) {
    file.WriteAt(marker.bytes.data(), marker.bytes.size(), marker.offset);
  }
  return path;
}

std::string SparseMediaFiles::WriteProtected(const std::string& name) const {
  ContainerCodec codec;
  const std::uint8_t* key = codec.MakeBodyKey();
  // The first chunk: the body key and the 96 head media bytes (the FLV header, then zeros).
  std::array<std::uint8_t, ContainerCodec::kHeadPlainBytes> first{};
  std::memcpy(first.data(), key, ContainerCodec::kBodyKeySize);
  std::memcpy(first.data() + ContainerCodec::kBodyKeySize, kFlvHeader.data(), kFlvHeader.size());
  std::array<std::uint8_t, ContainerCodec::kMaxHeadFileBytes> head{};
  const std::uint32_t head_bytes =
      codec.EncodeFirstChunk(first.data(), static_cast<std::uint32_t>(first.size()), head.data(),
                             static_cast<std::uint32_t>(head.size()));
  // Any other size would shift every body offset computed below.
  if (head_bytes != ContainerCodec::kMaxHeadFileBytes) {
    throw std::runtime_error("cannot encode the head of " + name);
  }

  // Body byte k (media offset 96 + k) lies at file offset head_bytes + k.
  const std::string path = PathOf(name);
  OutputFile file(path);
  // The body is kMediaSize minus the head media bytes that the encoded head already holds.
  file.Resize(head_bytes + kMediaSize - ContainerCodec::kHeadMediaBytes);
  file.WriteAt(head.data(), head_bytes, 0);
  for (const Marker& marker : Markers()) {
    std::vector<std::uint8_t> encoded = marker.bytes;
    // The stream position counts the body key ahead of the media, so media offset m is scrambled
    // as position kBodyKeySize + m.
    codec.ScrambleChunk(encoded.data(), static_cast<std::uint32_t>(encoded.size()),
                        ContainerCodec::kBodyKeySize + marker.offset);
    // Every marker lies far past the head, so this subtraction cannot wrap.
    file.WriteAt(encoded.data(), encoded.size(),
                 head_bytes + marker.offset - ContainerCodec::kHeadMediaBytes);
  }
  return path;
}

}  // namespace clip::container
