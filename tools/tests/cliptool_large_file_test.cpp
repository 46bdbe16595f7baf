// `cliptool cat --start` in media of 5 GiB: offsets past 2^31 and 2^32 reach the bytes they name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/tests/SparseMediaFiles.h"
#include "tools/tests/child_process.h"

namespace clip::tool {

using clip::container::SparseMediaFiles;

namespace {

TEST(CliptoolLargeFileTest, CatFromAStartPastTwoAndFourGibibytes) {
  const SparseMediaFiles sparse;
  for (const std::string& path :
       {sparse.WritePlain("lecture.flv"), sparse.WriteProtected("lecture.flv.frmv")}) {
    for (const SparseMediaFiles::Marker& marker : SparseMediaFiles::Markers()) {
      SCOPED_TRACE(path + " from " + std::to_string(marker.offset));
      const run_result run =
          run_program({CLIPTOOL_PATH, "cat", path, "--start", std::to_string(marker.offset),
                       "--length", std::to_string(marker.bytes.size())});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, std::string(marker.bytes.begin(), marker.bytes.end()));
    }
    // The last bytes of the media, and nothing past its end.
    const std::uint64_t last = SparseMediaFiles::kMediaSize - 3;
    const run_result tail =
        run_program({CLIPTOOL_PATH, "cat", path, "--start", std::to_string(last)});
    EXPECT_EQ(tail.status, 0) << tail.err;
    EXPECT_EQ(tail.out.size(), 3u);
  }
}

}  // namespace

}  // namespace clip::tool
