/*
 * Makes the files that media tests read. Each instance owns a fresh folder under the system
 * temporary folder: the constructor creates it and the destructor removes it with all its
 * contents. Every writer gets its path from path_of and writes through write_bytes, which
 * truncates and throws on failure. write_plain stores bytes as given. write_sealed puts the sealed
 * header before the media sealed from chunk 0 in one call. write_protected encodes the body key
 * and the first media bytes as a first chunk, then appends the rest scrambled piece by piece.
 */
#include "player/media/tests/media_test_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "container/ContainerCodec.h"
#include "container/SealedWriter.h"
#include "container/SecretBytes.h"

namespace clip::media {

using clip::container::ContainerCodec;

namespace {

// Media bytes in the first chunk of a longer file; later chunks are smaller and uneven,
// so the reader meets body bytes scrambled by several calls.
constexpr std::size_t kFirstChunkMedia = 1000;
// Later pieces start after the first 1000 media bytes; 3000 media bytes give pieces of 777, 777
// and 446 at offsets 1000, 1777 and 2554.
constexpr std::size_t kLaterChunk = 777;

// A zero size writes nothing and leaves an empty file; any stream failure throws with the path.
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

media_test_files::media_test_files() {
  // Two values from the device go into the name so that separate instances are unlikely to share a
  // folder.
  std::random_device seed;
  folder_ = std::filesystem::temp_directory_path() /
            ("clip_media_" + std::to_string(seed()) + "_" + std::to_string(seed()));
  std::filesystem::create_directories(folder_);
}

media_test_files::~media_test_files() {
  // Uses the error_code overload so that a failed removal cannot throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::uint8_t> media_test_files::random_bytes(std::size_t size, std::uint32_t seed) {
  // Seeding the engine makes equal size and seed give equal bytes on every run.
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(size);
  std::generate(bytes.begin(), bytes.end(),
                [&] { return static_cast<std::uint8_t>(byte(engine)); });
  return bytes;
}

std::string media_test_files::path_of(const std::string& name) const {
  return (folder_ / name).string();
}

std::string media_test_files::write_plain(const std::string& name,
                                          const std::vector<std::uint8_t>& bytes) const {
  const std::string path = path_of(name);
  write_bytes(path, bytes.data(), bytes.size());
  return path;
}

std::string media_test_files::write_sealed(const std::string& name,
                                           const std::vector<std::uint8_t>& media,
                                           const std::string& password) const {
  const std::string path = path_of(name);
  container::SealedWriter writer;
  // Uses the least work factor a writer accepts, which keeps key derivation in tests short.
  if (writer.Begin(container::SecretBytes(password), media.size(),
                   container::SealedHeader::kMinWriteLogN) != container::SealedResult::kOk) {
    throw std::runtime_error("cannot seal " + path);
  }
  // The file starts with exactly kSize header bytes, followed by every chunk sealed in the single
  // call below.
  std::vector<std::uint8_t> file(writer.header_bytes(),
                                 writer.header_bytes() + container::SealedHeader::kSize);
  std::vector<std::uint8_t> sealed(
      container::SealedWriter::SealedSize(static_cast<std::uint32_t>(media.size())));
  std::uint32_t placed = 0;
  if (!writer.SealChunks(0, media.data(), static_cast<std::uint32_t>(media.size()), sealed.data(),
                         &placed)) {
    throw std::runtime_error("cannot seal " + path);
  }
  file.insert(file.end(), sealed.begin(), sealed.end());
  write_bytes(path, file.data(), file.size());
  return path;
}

std::string media_test_files::write_protected(const std::string& name,
                                              const std::vector<std::uint8_t>& media) const {
  const std::string path = path_of(name);
  // Handled before a codec is made, so empty media never asks for a body key.
  if (media.empty()) {
    write_bytes(path, nullptr, 0);  // an empty source gives an empty protected file
    return path;
  }
  ContainerCodec codec;
  const std::uint8_t* key = codec.MakeBodyKey();
  const std::size_t first_media = std::min(media.size(), kFirstChunkMedia);
  // The first chunk is the body key followed by up to kFirstChunkMedia media bytes.
  std::vector<std::uint8_t> first(key, key + ContainerCodec::kBodyKeySize);
  first.insert(first.end(), media.begin(),
               media.begin() + static_cast<std::ptrdiff_t>(first_media));
  // Header, padded head block (at most 128 plain bytes) and the scrambled rest.
  const std::size_t head_plain =
      std::min<std::size_t>(first.size(), ContainerCodec::kHeadPlainBytes);
  // Sized for the header, the plain head rounded down to a multiple of 8 plus 8 bytes of padding,
  // and the remaining bytes. For example, a head_plain of 128 gives 32 + 128 + 8 + (first.size() -
  // 128).
  std::vector<std::uint8_t> file(32 + head_plain - head_plain % 8 + 8 + first.size() - head_plain);
  const std::uint32_t placed =
      codec.EncodeFirstChunk(first.data(), static_cast<std::uint32_t>(first.size()), file.data(),
                             static_cast<std::uint32_t>(file.size()));
  if (placed == 0) {
    throw std::runtime_error("cannot encode " + path);
  }
  // Trims the buffer to the bytes the encoder actually placed; zero means failure and throws
  // above.
  file.resize(placed);
  for (std::size_t at = first_media; at < media.size(); at += kLaterChunk) {
    const std::size_t len = std::min(kLaterChunk, media.size() - at);
    std::vector<std::uint8_t> chunk(media.begin() + static_cast<std::ptrdiff_t>(at),
                                    media.begin() + static_cast<std::ptrdiff_t>(at + len));
    codec.ScrambleChunk(chunk.data(), static_cast<std::uint32_t>(len),
                        ContainerCodec::kBodyKeySize + at);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  write_bytes(path, file.data(), file.size());
  return path;
}

std::vector<std::uint8_t> media_test_files::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace clip::media
