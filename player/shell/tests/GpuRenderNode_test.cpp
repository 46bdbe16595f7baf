/*
 * Tests HasGpuRenderNode against temporary folders holding given file names. A folder counts only
 * when an entry is named renderD followed by digits and nothing else, and a missing folder has
 * none.
 */
#include "player/shell/GpuRenderNode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clip::shell {

namespace {

struct NodeCase {
  std::vector<std::string> entries;
  bool found;
};

TEST(GpuRenderNode, FindsOnlyARenderNodeNamedAsTheKernelNamesThem) {
  // card0 alone, renderD with no number, a non-digit after renderD, a suffix or a prefix all fail;
  // renderD128 or renderD129 beside other entries succeed.
  const std::vector<NodeCase> cases = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "renderD128"}, true},
      {{"by-path", "renderD129"}, true},
      {{"renderD"}, false},
      {{"renderDx1"}, false},
      {{"renderD128.old"}, false},
      {{"xrenderD128"}, false},
  };
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("gpu_render_node_test_" + std::to_string(getpid()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::filesystem::path folder = root / std::to_string(i);
    std::filesystem::create_directories(folder);
    // Each entry is a one-byte regular file; only the entry names matter.
    for (const std::string& entry : cases[i].entries) std::ofstream(folder / entry).put('\0');
    EXPECT_EQ(HasGpuRenderNode(folder), cases[i].found) << "case " << i;
  }
  std::filesystem::remove_all(root);
}

TEST(GpuRenderNode, AMissingFolderHasNone) {
  EXPECT_FALSE(HasGpuRenderNode("/nonexistent/dri"));
}

}  // namespace

}  // namespace clip::shell
