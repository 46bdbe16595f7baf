#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace clip::encrypt {

// Turns a whole protected file back into plain media (the hidden decrypt command), read
// through the container's reader. Owns the buffer the command works in; runs on the calling
// thread.
class FileDecrypter {
 public:
  // Protected-file bytes taken per chunk.
  static constexpr std::uint32_t kInputBufferSize = 0x500000;

  // Allocates the buffer.
  FileDecrypter();
  FileDecrypter(const FileDecrypter&) = delete;
  FileDecrypter& operator=(const FileDecrypter&) = delete;
  ~FileDecrypter();

  // The plain file written for a protected source: the source path with ".flv" appended.
  static std::string TargetPathFor(const std::string& source);
  // Decodes source into target (replaced if present, only once the whole media is
  // written); true on success. A failure, a stop or a source that is not protected
  // leaves the target as it was.
  bool DecryptFile(const std::string& source, const std::string& target);
  // Asked before every chunk and before the target is replaced; when it answers true, DecryptFile
  // stops and fails. The window's command has none; callers that can be interrupted (the command
  // line) set one.
  void SetStopRequested(std::function<bool()> stop_requested) {
    stop_requested_ = std::move(stop_requested);
  }

 private:
  std::function<bool()> stop_requested_;
  std::unique_ptr<std::uint8_t[]> input_;
};

}  // namespace clip::encrypt
