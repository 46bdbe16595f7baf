#include "tools/FileProbe.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "container/BinaryFile.h"
#include "container/ContainerCodec.h"
#include "container/ContainerHeader.h"
#include "container/LicensedHeader.h"
#include "container/ProtectedProbe.h"
#include "container/SealedHeader.h"
#include "container/SealedResult.h"
#include "license/MinisignSignature.h"
#include "mediaformat/FlvKeyframeIndex.h"
#include "mediaformat/FlvMetadata.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/keyframe_index_builder.h"
#include "remote/RemoteByteSource.h"
#include "tools/StatusText.h"

namespace clip::tool {

using clip::container::BinaryFile;
using clip::container::ContainerCodec;
using clip::container::ContainerHeader;
using clip::container::kStatusOk;
using clip::container::ProtectedKind;
using clip::container::ProtectedProbe;
using clip::container::SealedHeader;
using clip::container::SealedResult;
using clip::container::Status;

namespace {

// Only the header can be judged without the password; the media needs the key.
void ExamineSealed(FileProbe& report, std::array<std::uint8_t, FileProbe::kProbeBytes>& block,
                   std::uint32_t got) {
  report.is_sealed = true;
  if (got < SealedHeader::kSize) {
    report.notes.emplace_back(container::SealedResultText(SealedResult::kHeaderTruncated));
    return;
  }
  SealedHeader header;
  const SealedResult parsed = SealedHeader::Parse(block.data(), &header);
  if (parsed != SealedResult::kOk) {
    report.notes.emplace_back(std::string("password-protected, but ") +
                              container::SealedResultText(parsed));
    return;
  }
  report.chunk_size = SealedHeader::kChunkSize;
  report.work_factor_log2 = header.log_n;
  report.media_size = header.media_size;
  if (report.file_size != header.FileSize()) {
    report.notes.push_back("the header promises a file of " + std::to_string(header.FileSize()) +
                           " bytes");
  }
}

// The header names the course and the seller; the media needs a licence's course key.
void ExamineLicensed(FileProbe& report, std::array<std::uint8_t, FileProbe::kProbeBytes>& block,
                     std::uint32_t got) {
  report.is_sealed = true;
  container::LicensedHeader header;
  const SealedResult parsed = container::LicensedHeader::Parse(block.data(), got, &header);
  if (parsed != SealedResult::kOk) {
    report.notes.emplace_back(std::string("sealed for licensed playback, but ") +
                              container::SealedResultText(parsed));
    return;
  }
  report.chunk_size = SealedHeader::kChunkSize;
  report.media_size = header.media_size;
  report.course = header.course;
  report.seller_id = license::MinisignSignature::IdText(
      license::MinisignSignature::IdOf(std::span<const std::uint8_t, 32>(header.seller_key)));
  const std::uint64_t file_size = header.Chunks().FileSize();
  if (report.file_size != file_size) {
    report.notes.push_back("the header promises a file of " + std::to_string(file_size) + " bytes");
  }
}

void ExamineProtected(FileProbe& report, const ProtectedProbe& probe,
                      std::array<std::uint8_t, FileProbe::kProbeBytes>& block, std::uint32_t got) {
  const ContainerHeader header = ContainerHeader::Read(block.data());
  report.version = probe.version;
  if (probe.kind == ProtectedKind::kSealed) return ExamineSealed(report, block, got);
  if (probe.kind == ProtectedKind::kLicensed) return ExamineLicensed(report, block, got);
  if (probe.kind != ProtectedKind::kVersion1) {
    // Its head may be laid out in any other way; decoding it as version 1 would only
    // produce garbage.
    report.unknown_version = true;
    report.notes.push_back("container version " + std::to_string(header.version) +
                           " is not one this program reads (it reads version 1)");
    return;
  }
  if (got < ContainerHeader::kSize) {
    report.notes.emplace_back("the file ends inside its 32-byte header");
  } else {
    report.head_length = header.head_length;
    // The size was taken at opening; a file that grew since then must not wrap this round.
    const std::uint64_t after_header =
        report.file_size > ContainerHeader::kSize ? report.file_size - ContainerHeader::kSize : 0;
    if (header.head_length > after_header) {
      report.notes.push_back("the header announces a head block of " +
                             std::to_string(header.head_length) + " bytes, but only " +
                             std::to_string(after_header) + " follow");
    }
  }

  ContainerCodec codec;
  std::array<std::uint8_t, FileProbe::kProbeBytes> head{};
  const std::uint32_t media_in_head =
      codec.DecodeHead(block.data(), got, head.data(), static_cast<std::uint32_t>(head.size()),
                       /*head_only=*/true);
  if (media_in_head == 0) {
    if (got > ContainerHeader::kSize) {
      report.notes.emplace_back(
          "the head block does not decrypt: the file is damaged, forged or sealed with another "
          "key");
    }
    return;
  }
  report.head_decrypts = true;
  report.head_media_bytes = media_in_head;
  report.body_start = codec.body_start();
  report.offset_delta = codec.offset_delta();
  const auto delta = static_cast<std::uint64_t>(codec.offset_delta());
  report.media_size = report.file_size > delta ? report.file_size - delta : 0;
  report.media = SniffMediaKind(head.data(), media_in_head);

  // Only a hand-made file breaks these: the encrypter puts at most 96 media bytes in the
  // head, and a body only behind a full head.
  if (media_in_head > ContainerCodec::kHeadPlainBytes) {
    report.notes.emplace_back("the head holds more media bytes than the player accepts");
  }
  if (media_in_head < ContainerCodec::kHeadMediaBytes &&
      report.file_size > static_cast<std::uint64_t>(codec.body_start())) {
    report.notes.emplace_back("bytes follow a head that already holds all the media");
  }
}

// Reads the media as the player does, through its decrypting source, and walks its tags.
void ExamineKeyframes(FileProbe& report, std::shared_ptr<const container::SealedKey> key) {
  media::decrypting_media_source source;
  if (!source.open_source({}, report.path, std::move(key))) return;
  const mediaformat::MediaReader read = media::source_reader(source);
  const auto metadata = mediaformat::FlvMetadata::Read(read, source.media_size());
  report.own_keyframe_index = metadata && metadata->own_keyframe_index;
  // Scanning every tag would fetch the whole of a remote file.
  if (remote::RemoteByteSource::IsRemoteAddress(report.path)) return;
  if (const auto index = mediaformat::FlvKeyframeIndex::Scan(read, source.media_size())) {
    report.keyframes = index->Keyframes().size();
  }
}

}  // namespace

FileProbe FileProbe::Examine(const std::string& path,
                             std::shared_ptr<const container::SealedKey> key) {
  FileProbe report;
  report.path = path;

  // An http(s) address is read in ranges from its server, as the player reads it. The probe
  // opens first: it asks the server, and the opens after it take the head it fetched.
  remote::RemoteOptions first_open;
  first_open.fresh_head = true;
  remote::RemoteByteSource remote_file(first_open);
  BinaryFile file;
  container::ByteSource* bytes = &file;
  if (remote::RemoteByteSource::IsRemoteAddress(path)) {
    if (!remote_file.Open(path)) {
      report.error = remote_file.error();
      return report;
    }
    bytes = &remote_file;
  } else {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
      report.error = error.message();
      return report;
    }
    // Checked before opening: opening a named pipe for reading would wait for a writer.
    if (std::filesystem::is_directory(status)) {
      report.error = "is a folder";
      return report;
    }
    if (!std::filesystem::is_regular_file(status)) {
      report.error = "not a regular file";
      return report;
    }

    if (const Status opened = file.Open(path, false); opened != kStatusOk) {
      report.error = StatusText(opened);
      return report;
    }
  }
  report.file_size = bytes->Size();
  // Zeroed, and only the bytes really read are judged, as in the player.
  std::array<std::uint8_t, kProbeBytes> block{};
  std::uint32_t got = 0;
  if (const Status read = bytes->ReadBytes(block.data(), kProbeBytes, &got, 0); read != kStatusOk) {
    report.error = StatusText(read);
    return report;
  }

  // The signature marks a protected file whatever its version: a file of another version
  // holds ciphertext, never plain media.
  const ProtectedProbe probe = ProtectedProbe::Of(block.data(), got);
  report.is_protected = probe.is_protected();
  if (report.is_protected) {
    ExamineProtected(report, probe, block, got);
  } else {
    report.media_size = report.file_size;
    report.media = SniffMediaKind(block.data(), got);
  }
  if (report.is_sealed && key) {
    // The media kind comes from the first authenticated bytes, read as the player reads them.
    media::decrypting_media_source source;
    std::array<std::uint8_t, 16> first{};
    std::uint32_t count = 0;
    if (source.open_source({}, path, key) &&
        source.read_at(first.data(), static_cast<std::uint32_t>(first.size()), 0, &count) ==
            kStatusOk) {
      report.head_decrypts = true;
      report.media = SniffMediaKind(first.data(), count);
    } else {
      report.notes.push_back(
          container::SealedResultText(source.sealed_result(), source.damaged_offset()));
    }
  }
  if (report.media == MediaKind::kFlv) ExamineKeyframes(report, key);
  return report;
}

}  // namespace clip::tool
