// Lists a folder of lesson files the way clipview does when a file starts, and prints how
// long it takes: the median and the slowest of the runs, the page cache warm after the first.
//   media_folder_bench [FILES [RUNS]]      (defaults: 500 files, 50 runs)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/course/MediaFolder.h"
#include "player/course/SubtitleFinder.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const fs::path dir =
      fs::temp_directory_path() / ("media_folder_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A course as they come: numbered lessons, Chinese and ASCII names, a subtitle beside each.
  for (int i = 1; i <= files; ++i) {
    const std::string base =
        (i % 2 ? "第" + std::to_string(i) + "课 讲解" : "Lesson " + std::to_string(i));
    std::ofstream(dir / (base + ".flv.frmv")) << 'x';
    std::ofstream(dir / (base + ".srt")) << 'x';
  }
  std::vector<double> times;
  std::size_t listed = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const clip::course::MediaFolder folder = clip::course::MediaFolder::Read(dir);
    const auto tracks =
        clip::course::SubtitleFinder::Find(folder.Media().front(), folder.Subtitles());
    const auto end = std::chrono::steady_clock::now();
    listed = folder.Media().size() + tracks.size();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  fs::remove_all(dir);
  std::sort(times.begin(), times.end());
  std::printf(
      "folder of %d lessons and %d subtitle files: listed %zu; median %.2f ms, slowest %.2f ms"
      " (%d runs)\n",
      files, files, listed, times[times.size() / 2], times.back(), runs);
  return 0;
}
