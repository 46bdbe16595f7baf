/*
 * Formats FileProbe results as an aligned text block for people or as hand-built JSON for scripts,
 * quoting every string through JsonQuote. Which fields appear follows the file's kind.
 * Password-sealed and licensed files show chunk size and either a work factor or course, seller
 * and licence. Version-1 protected files show the head block and offsets, and plain files show
 * only size and media. Unknown numbers print as "unknown" in text and null in JSON.
 */
#include "tools/InfoReport.h"

#include <cstdint>
#include <optional>
#include <sstream>

#include "tools/FileNameBase64.h"
#include "tools/JsonText.h"

namespace clip::tool {

namespace {

template <class T>
std::string KnownOr(const std::optional<T>& value, const char* unknown) {
  // An empty media_size, for example, becomes the bare literal null in JSON, keeping the object
  // valid, and "unknown" in text.
  return value ? std::to_string(*value) : std::string(unknown);
}

void Row(std::ostringstream& out, const char* label, const std::string& value) {
  // Pads each label to 15 columns so values line up: "media:" has 6 characters and gets 9 spaces.
  // A label must stay within 15 characters; the longest used, "head decrypts:", has 14.
  out << "  " << label << std::string(15 - std::char_traits<char>::length(label), ' ') << value
      << '\n';
}

std::string JsonObject(const FileProbe& file) {
  std::ostringstream out;
  out << "{\"file\": " << JsonQuote(file.path);
  // A name that is not UTF-8 loses bytes above; scripts find the file by these.
  if (const std::string bytes = FileNameBase64(file.path); !bytes.empty()) {
    out << ", \"file_base64\": \"" << bytes << '"';
  }
  // A file that could not be read gets only its name, base64 form and error, and its object closes
  // here.
  if (!file.error.empty()) {
    out << ", \"error\": " << JsonQuote(file.error) << '}';
    return out.str();
  }
  out << ", \"protected\": " << (file.is_protected ? "true" : "false")
      << ", \"file_size\": " << file.file_size;
  if (file.is_protected) {
    out << ", \"version\": " << file.version;
  }
  if (file.is_sealed) {
    // Licensed files carry no work factor, so their work_factor_log2 comes out as null beside a
    // course.
    out << ", \"chunk_size\": " << KnownOr(file.chunk_size, "null")
        << ", \"work_factor_log2\": " << KnownOr(file.work_factor_log2, "null");
    if (file.course) {
      out << ", \"course\": " << JsonQuote(*file.course)
          << ", \"seller_id\": " << JsonQuote(file.seller_id.value_or(""));
      if (file.license_rights) out << ", \"license_rights\": " << JsonQuote(*file.license_rights);
      // An empty refusal means the licence opens the file, so nothing is written.
      if (file.license_refusal && !file.license_refusal->empty()) {
        out << ", \"license_refusal\": " << JsonQuote(*file.license_refusal);
      }
    }
  } else if (file.is_protected) {
    out << ", \"head_length\": " << KnownOr(file.head_length, "null")
        << ", \"head_decrypts\": " << (file.head_decrypts ? "true" : "false");
  }
  out << ", \"media_size\": " << KnownOr(file.media_size, "null");
  // Body start and offset delta belong to version-1 files only; sealed files skip them.
  if (file.is_protected && !file.is_sealed) {
    out << ", \"body_start\": " << KnownOr(file.body_start, "null")
        << ", \"offset_delta\": " << KnownOr(file.offset_delta, "null");
  }
  out << ", \"media\": " << JsonQuote(MediaKindName(file.media));
  // Keyframe fields appear only once FLV metadata was read. keyframes stays null for a remote
  // file, whose tag scan is skipped, or when the FLV header is unusable.
  if (file.own_keyframe_index) {
    out << ", \"own_keyframe_index\": " << (*file.own_keyframe_index ? "true" : "false")
        << ", \"keyframes\": " << KnownOr(file.keyframes, "null");
  }
  // Plain files never collect notes, so the array is left out for them.
  if (file.is_protected) {
    out << ", \"notes\": [";
    for (std::size_t i = 0; i < file.notes.size(); ++i) {
      out << (i == 0 ? "" : ", ") << JsonQuote(file.notes[i]);
    }
    out << ']';
  }
  out << '}';
  return out.str();
}

}  // namespace

std::string InfoReport::Text(const FileProbe& file) {
  std::ostringstream out;
  out << file.path << ": " << (file.is_protected ? "protected" : "plain");
  if (file.unknown_version) out << ", unknown version " << file.version;
  if (file.is_sealed) out << (file.course ? " for licensed playback" : " with a password");
  out << '\n';
  Row(out, "file size:", std::to_string(file.file_size));
  if (file.is_protected) {
    Row(out, "version:", std::to_string(file.version));
  }
  if (file.is_sealed) {
    Row(out, "chunk size:", KnownOr(file.chunk_size, "unknown"));
    if (file.course) {
      Row(out, "course:", *file.course);
      Row(out, "seller ID:", file.seller_id.value_or("unknown"));
      if (file.license_rights) Row(out, "licence:", *file.license_rights);
      if (file.license_refusal && !file.license_refusal->empty()) {
        Row(out, "refused:", *file.license_refusal);
      }
    } else {
      // A header log_n of 15 prints as "2^15 (scrypt)".
      Row(out, "work factor:",
          file.work_factor_log2 ? "2^" + std::to_string(*file.work_factor_log2) + " (scrypt)"
                                : std::string("unknown"));
    }
    Row(out, "media size:", KnownOr(file.media_size, "unknown"));
  } else if (file.is_protected) {
    Row(out, "head length:", KnownOr(file.head_length, "unknown"));
    Row(out, "head decrypts:", file.head_decrypts ? "yes" : "no");
    Row(out, "media size:", KnownOr(file.media_size, "unknown"));
    Row(out, "body start:", KnownOr(file.body_start, "unknown"));
    Row(out, "offset delta:", KnownOr(file.offset_delta, "unknown"));
  }
  Row(out, "media:", MediaKindName(file.media));
  if (file.own_keyframe_index) {
    Row(out, "own index:", *file.own_keyframe_index ? "yes" : "no");
    Row(out, "keyframes:", KnownOr(file.keyframes, "unknown"));
  }
  // Unlike JSON, text prints the notes of every file.
  for (const std::string& note : file.notes) Row(out, "note:", note);
  return out.str();
}

std::string InfoReport::Json(const std::vector<FileProbe>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Two files come out as "[\n  {...},\n  {...}\n]\n"; an empty list comes out as "[]\n".
    out += i == 0 ? "\n  " : ",\n  ";
    out += JsonObject(files[i]);
  }
  out += files.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace clip::tool
