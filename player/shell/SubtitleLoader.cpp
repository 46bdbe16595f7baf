#include "player/shell/SubtitleLoader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "container/BinaryFile.h"
#include "container/ProtectedProbe.h"
#include "container/SealedKey.h"
#include "player/course/MediaFolder.h"
#include "player/course/SubtitleText.h"
#include "player/media/decrypting_media_source.h"
#include "remote/RemoteByteSource.h"

namespace clip::shell {

using course::SubtitleText;

namespace {

// The first kMaxFileBytes of a file at an http(s) address, the bound a file on disk is read to.
std::optional<std::string> ReadPlainRemote(const std::string& path) {
  // Read once, and often all head: a head lent from an earlier open could hand out the file as
  // it was then without asking the server.
  remote::RemoteOptions options;
  options.share_head = false;
  remote::RemoteByteSource source(options);
  if (!source.Open(path)) return std::nullopt;
  std::string bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), SubtitleText::kMaxFileBytes)),
      '\0');
  std::uint32_t got = 0;
  if (!bytes.empty() && (source.ReadBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                          &got, 0) != container::kStatusOk ||
                         got != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ReadPlain(const std::string& path) {
  if (remote::RemoteByteSource::IsRemoteAddress(path)) return ReadPlainRemote(path);
  std::error_code error;
  // Only regular files: opening a named pipe would wait for a writer.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(SubtitleText::kMaxFileBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// True when the file at path is sealed with a password.
bool NeedsPassword(const std::string& path) {
  if (remote::RemoteByteSource::IsRemoteAddress(path)) {
    remote::RemoteByteSource file;
    return file.Open(path) &&
           container::ProtectedProbe::Of(file).needs == container::KeyNeed::kPassword;
  }
  container::BinaryFile file;
  return file.Open(path, false) == container::kStatusOk &&
         container::ProtectedProbe::Of(file).needs == container::KeyNeed::kPassword;
}

// The plain bytes of a sealed file, through the same decoding as sealed media.
std::optional<std::string> ReadSealed(const std::string& path,
                                      const SubtitleLoader::KeySource& keys) {
  std::shared_ptr<const container::SealedKey> key;
  if (NeedsPassword(path)) {
    if (!keys) return std::nullopt;
    key = keys(path);
    if (!key) return std::nullopt;
  }
  media::decrypting_media_source source;
  // A ".frmv" name on a file that is not protected is not what it says: left out. A key that
  // is not this file's does not open it.
  if (!source.open_source("subtitles", path, std::move(key))) return std::nullopt;
  if (!source.is_protected()) {
    source.close_source();
    return std::nullopt;
  }
  const std::uint64_t size =
      std::min<std::uint64_t>(source.media_size(), SubtitleText::kMaxFileBytes);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  bool failed = false;
  while (filled < bytes.size()) {
    std::uint32_t count = 0;
    if (source.read_at(bytes.data() + filled, static_cast<std::uint32_t>(bytes.size() - filled),
                       filled, &count) != container::kStatusOk) {
      failed = true;
      break;
    }
    if (count == 0) break;
    filled += count;
  }
  source.close_source();
  if (failed) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::shared_ptr<const std::string> SubtitleLoader::Load(const std::string& path,
                                                        const KeySource& keys) {
  const bool sealed = course::MediaFolder::WithoutSealSuffix(path).size() != path.size();
  const std::optional<std::string> bytes = sealed ? ReadSealed(path, keys) : ReadPlain(path);
  if (!bytes) return nullptr;
  return std::make_shared<const std::string>(SubtitleText::ToWebVtt(*bytes).webVtt);
}

}  // namespace clip::shell
