// Feeds arbitrary files to `cliptool info`'s probe, which reads the container header
// fields itself before the codec sees them, and to both forms of its report. The input
// is the whole file, held in an anonymous in-memory file so the probe reads it through
// the file system as it reads any other.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/FileProbe.h"
#include "tools/InfoReport.h"

using clip::tool::FileProbe;
using clip::tool::InfoReport;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One in-memory file for the whole run, rewritten for every input.
int MemoryFile() {
  static const int fd = ::memfd_create("file_probe_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = MemoryFile();
  Check(fd >= 0);
  Check(::ftruncate(fd, 0) == 0);
  Check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

  const FileProbe probe = FileProbe::Examine("/proc/self/fd/" + std::to_string(fd));
  Check(probe.error.empty());
  Check(probe.file_size == size);
  if (probe.media_size) Check(*probe.media_size <= probe.file_size);
  if (probe.head_decrypts) {
    Check(probe.is_protected);
    Check(probe.head_media_bytes <= FileProbe::kProbeBytes);
    Check(probe.body_start.has_value() && probe.offset_delta.has_value());
  }
  if (!probe.is_protected) Check(probe.media_size == probe.file_size);

  const std::string text = InfoReport::Text(probe);
  const std::string json = InfoReport::Json({probe});
  Check(!text.empty() && json.size() >= 3 && json.front() == '[');
  return 0;
}
