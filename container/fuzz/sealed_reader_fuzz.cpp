// Feeds arbitrary bytes to the password-sealed file reader as a whole file: the header is
// parsed, and when its work factor is small enough to be cheap (2^10 or less; a real file
// has 2^16 or more, and the reader refuses more than 2^18 before any work) it is unlocked
// with the password "fuzz", then read whole and at ranges the file's last bytes choose.
// Whatever a read delivers must lie inside the buffer and only come from chunks that
// authenticated; anything else aborts.
//
// Seeds are written by make_sealed_corpus.py with the independent Python writer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SealedReader.h"
#include "container/SecretBytes.h"

using namespace clip::container;

namespace {

constexpr std::uint8_t kMaxFuzzLogN = 10;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The input as a file the reader can open, without touching the disk.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) {
    fd_ = ::memfd_create("sealed", MFD_CLOEXEC);
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    ok_ = true;
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SealedHeader header;
  if (size < SealedHeader::kSize) {
    Check(!SealedHeader::IsSealed(data, size) || size >= 24);
    return 0;
  }
  const SealedResult parsed = SealedHeader::Parse(data, &header);
  if (parsed != SealedResult::kOk) return 0;
  Check(header.log_n >= 1 && header.log_n <= SealedHeader::kMaxReadLogN);
  if (header.log_n > kMaxFuzzLogN) return 0;

  MemoryFile memory(data, size);
  if (!memory.ok()) return 0;
  BinaryFile file;
  if (file.Open(memory.path(), false) != kStatusOk) return 0;
  // scrypt dominates a run; most mutations keep the header and change only chunk bytes, so
  // the key of the last header unlocked is kept and used when the header is the same.
  static SealedKey last_key;
  if (!last_key.Fits(data)) {
    SealedKey key;
    if (SealedKey::Unlock(file, SecretBytes(std::string("fuzz")), &key) != SealedResult::kOk) {
      return 0;
    }
    last_key = std::move(key);
  }
  SealedReader reader;
  if (reader.Attach(file, last_key) != SealedResult::kOk) return 0;
  Check(file.Size() == header.FileSize());

  // Bounded by the file size, which the reader has checked against the header.
  std::vector<std::uint8_t> media(static_cast<std::size_t>(reader.media_size()) + 1, 0xA5);
  std::uint32_t count = 0;
  const SealedResult whole =
      reader.Read(media.data(), static_cast<std::uint32_t>(media.size()), 0, &count);
  Check(count <= reader.media_size());
  Check(media[reader.media_size()] == 0xA5);
  if (whole != SealedResult::kOk) {
    Check(count == reader.failed_chunk() * SealedHeader::kChunkSize);
  } else {
    Check(count == reader.media_size());
  }
  // Ranges chosen by the last 24 bytes of the input (which are also chunk bytes).
  const std::uint8_t* tail = data + size - 24;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    for (int b = 0; b < 4; ++b) offset |= std::uint64_t{tail[8 * i + b]} << (8 * b);
    for (int b = 0; b < 3; ++b) length |= std::uint32_t{tail[8 * i + 4 + b]} << (8 * b);
    offset %= reader.media_size() + 2;
    std::vector<std::uint8_t> piece(length + 1, 0x5A);
    std::uint32_t got = 0;
    reader.Read(piece.data(), length, offset, &got);
    Check(got <= length && piece[length] == 0x5A);
  }
  return 0;
}
