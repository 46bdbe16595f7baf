#include "remote/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "remote/RemoteByteSource.h"

namespace clip::remote {

namespace {

std::string TooLarge(std::size_t max_bytes) {
  return "is larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

bool WholeFile::Read(const std::string& path, std::size_t max_bytes, std::string* bytes,
                     std::string* error) {
  bytes->clear();
  if (RemoteByteSource::IsRemoteAddress(path)) {
    // Read once, and often small enough to be all head: a head lent from an earlier open
    // could hand out the file as it was then without asking the server.
    RemoteOptions options;
    options.share_head = false;
    RemoteByteSource source(options);
    if (!source.Open(path)) {
      *error = source.error();
      return false;
    }
    if (source.Size() > max_bytes) {
      *error = TooLarge(max_bytes);
      return false;
    }
    bytes->resize(static_cast<std::size_t>(source.Size()));
    std::uint32_t got = 0;
    if (!bytes->empty() &&
        (source.ReadBytes(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &got, 0) !=
             container::kStatusOk ||
         got != bytes->size())) {
      bytes->clear();
      *error = source.error().empty() ? "ended early" : source.error();
      return false;
    }
    return true;
  }
  std::error_code code;
  // Looked at before opening: a named pipe would wait for a writer, a device never end.
  if (!std::filesystem::is_regular_file(path, code)) {
    *error = code ? code.message() : "is not a regular file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot be opened";
    return false;
  }
  bytes->resize(max_bytes + 1);
  file.read(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  bytes->resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) {
    bytes->clear();
    *error = "cannot be read";
    return false;
  }
  if (bytes->size() > max_bytes) {
    bytes->clear();
    *error = TooLarge(max_bytes);
    return false;
  }
  return true;
}

}  // namespace clip::remote
