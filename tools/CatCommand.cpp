/*
 * Writes the plain media of a file, or a byte range of it, to a file descriptor. Run first refuses
 * a terminal, then asks FileProbe why a file could not be read, clamps the range to the media size
 * and unlocks a password-sealed file through the prompt. It then pulls blocks from a
 * MediaBlockPipeline until a zero-size block and hands each to WriteAll. Each error is reported
 * through Fail with the path and a reason, and ends the command with status 1.
 */
#include "tools/CatCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "container/SealedKey.h"
#include "tools/FileProbe.h"
#include "tools/MediaBlockPipeline.h"
#include "tools/PasswordPrompt.h"
#include "tools/StatusText.h"

namespace clip::tool {

using clip::container::kStatusFail;
using clip::container::kStatusOk;

// Returns 1 so callers can end with return Fail(...).
int CatCommand::Fail(const std::string& path, const std::string& reason) {
  err_ << "cliptool: cat: " << path << ": " << reason << std::endl;
  return 1;
}

bool CatCommand::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // write may take fewer bytes than given; the loop advances past what was written and writes
    // the rest.
    const ssize_t written = ::write(out_fd_, bytes, count);
    if (written < 0) {
      // A write interrupted by a signal is simply tried again.
      if (errno == EINTR) continue;
      // The reader closed the pipe (a player that quit): not worth a message.
      if (errno != EPIPE)
        err_ << "cliptool: cat: writing the output failed: " << std::strerror(errno) << std::endl;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

int CatCommand::Run(const std::string& path, std::uint64_t start,
                    std::optional<std::uint64_t> length) {
  // Media bytes on a terminal are noise at best and control sequences at worst.
  if (::isatty(out_fd_) == 1) {
    err_ << "cliptool: cat: stdout is a terminal; redirect it or pipe it" << std::endl;
    return kTerminalOutput;
  }
  // The source refuses silently; the probe says why.
  const FileProbe file = FileProbe::Examine(path);
  if (!file.error.empty()) return Fail(path, file.error);
  if (file.unknown_version) {
    return Fail(path, "protected with container version " + std::to_string(file.version) +
                          ", which this program cannot read");
  }
  if (file.is_protected && !file.is_sealed && !file.head_decrypts) {
    return Fail(path, "its head does not decrypt (damaged, forged or sealed with another key)");
  }

  // A probe without a media size counts as 0 bytes.
  const std::uint64_t size = file.media_size.value_or(0);
  if (start > size) {
    return Fail(path, "start " + std::to_string(start) + " lies past the end of the media (" +
                          std::to_string(size) + " bytes)");
  }
  // size 1000, start 200, length 5000 gives min(5000, 800) = 800; without a length it is also 800.
  const std::uint64_t count = std::min(length.value_or(size - start), size - start);
  std::shared_ptr<container::SealedKey> key;
  if (file.is_sealed) {
    if (prompt_ == nullptr)
      return Fail(path, "password-protected, and no password can be asked for");
    // Shared with the pipeline, which decrypts with it after the prompt has filled it.
    key = std::make_shared<container::SealedKey>();
    // The prompt has said why.
    if (prompt_->Unlock(path, key.get()) != container::SealedResult::kOk) return 1;
  }
  MediaBlockPipeline blocks(path, start, count,
                            static_cast<std::uint64_t>(file.offset_delta.value_or(0)), key);
  if (!blocks.Start()) {
    // A remote error is named first; otherwise a kOk open result means the file opened but is not
    // media.
    if (!blocks.remote_error().empty()) return Fail(path, blocks.remote_error());
    return Fail(
        path, blocks.open_result() == container::SealedResult::kOk
                  ? std::string("cannot be read as media")
                  : container::SealedResultText(blocks.open_result(), blocks.open_chunk_offset()));
  }
  for (;;) {
    const MediaBlockPipeline::Block block = blocks.Next();
    // A damaged chunk ends the command before any of its bytes are written.
    if (block.status == container::kStatusDataDamaged) {
      return Fail(path, "the chunk at media offset " + std::to_string(block.damaged_offset) +
                            " is damaged or altered; nothing of it was written");
    }
    if (block.status != kStatusOk && !blocks.remote_error().empty()) {
      return Fail(path, "reading failed: " + blocks.remote_error());
    }
    if (block.status != kStatusOk) {
      // A source refuses a read with the generic failure when the file shrank since
      // it was opened.
      return Fail(path, "reading failed: " + (block.status == kStatusFail
                                                  ? std::string("the file ended early")
                                                  : StatusText(block.status)));
    }
    // A zero-size block with kStatusOk marks the end of the range: success.
    if (block.size == 0) return 0;
    // WriteAll has already printed any message, or stays quiet when the reader left.
    if (!WriteAll(block.data, block.size)) return 1;
  }
}

}  // namespace clip::tool
