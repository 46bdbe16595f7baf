/*
 * Reads process figures from /proc for the playback benchmarks: the tree of processes under a
 * root, CPU time from stat, and RSS and PSS from status and smaps_rollup. MeasurePlaying ties
 * these together. It takes the tree once, samples each process's CPU time before and after a wait,
 * reads memory afterwards, and judges from two player answers whether the window counts.
 * PrintMemory and Median summarise the results, and LoadAverage reads the first figure of
 * /proc/loadavg.
 */
#include "player/shell/bench/ProcessUsage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "player/shell/bench/BenchLoop.h"

namespace clip::shell::bench {

namespace {

// The fields of /proc/<pid>/stat after the command name, which may hold spaces or ')'.
std::optional<std::string> StatFields(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  // The last ')' ends the command name even when the name holds ')' or spaces; close + 2 skips the
  // ')' and the space after it, so the text starts at the state field.
  const std::size_t close = line.rfind(')');
  // A process that has gone gives an empty line, so no ')' is found and there is no value.
  if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  return line.substr(close + 2);
}

long StatusKb(int pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // rfind(key, 0) == 0 tests for a prefix; atol skips the spaces after the key and stops at the
    // unit, so "VmRSS:    1234 kB" gives 1234. A missing file or key gives 0.
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

std::string ProcessName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<int> ProcessTree(int root) {
  std::vector<std::pair<int, int>> parents;  // pid, parent
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only entries whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<std::string> fields = StatFields(name);
    if (!fields) continue;
    std::istringstream rest(*fields);
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::atoi(name.c_str()), parent);
  }
  std::vector<int> tree{root};
  // A breadth-first walk over the snapshot: tree grows while it is walked, so each child found is
  // searched for its own children later. Indexing by i stays valid when push_back reallocates.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

double CpuSeconds(const std::vector<int>& pids) {
  double ticks = 0;
  for (const int pid : pids) {
    const std::optional<std::string> fields = StatFields(std::to_string(pid));
    if (!fields) continue;
    std::istringstream rest(*fields);
    std::string field;
    // Fields 14 and 15 of stat: utime and stime; the text starts at field 3.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    }
  }
  // stat counts clock ticks; dividing by the ticks per second gives seconds, e.g. 250 ticks at 100
  // per second give 2.5 s.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<ProcessMemory> ReadMemory(const std::vector<int>& pids) {
  std::vector<ProcessMemory> memory;
  for (const int pid : pids) {
    // The entries come in the order of pids, so MeasurePlaying can match them by index with its
    // CPU samples.
    memory.push_back({ProcessName(pid), StatusKb(pid, "status", "VmRSS:"),
                      StatusKb(pid, "smaps_rollup", "Pss:")});
  }
  return memory;
}

long PrintMemory(const char* what, const std::vector<ProcessMemory>& memory) {
  long rss = 0, pss = 0;
  double cpu = 0;
  for (const ProcessMemory& process : memory) {
    rss += process.rss;
    pss += process.pss;
    cpu += process.cpu_share;
    std::printf("  %-26s RSS %7ld KiB  PSS %7ld KiB  CPU %5.1f %%\n", process.name.c_str(),
                process.rss, process.pss, process.cpu_share * 100);
  }
  // The total CPU is the sum of the per-process shares, so it can pass 100 % when the tree uses
  // several cores.
  std::printf("%-28s RSS %7ld KiB  PSS %7ld KiB  CPU %5.1f %%\n", what, rss, pss, cpu * 100);
  return pss;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values, not their mean: {1,2,3,4} gives
  // 3.
  return values[values.size() / 2];
}

long PlayingWindow::Pss() const {
  long pss = 0;
  for (const ProcessMemory& process : memory) pss += process.pss;
  return pss;
}

PlayingWindow MeasurePlaying(int root, std::chrono::milliseconds length,
                             const std::function<PlayState()>& ask,
                             const std::function<void(std::chrono::milliseconds)>& wait) {
  PlayingWindow window;
  const std::vector<int> tree = ProcessTree(root);
  const PlayState start = ask();
  std::vector<double> cpuStart;
  // Each pid is sampled alone so that its share can be set per process; the tree is fixed above,
  // so a process started during the window is not counted.
  for (const int pid : tree) cpuStart.push_back(CpuSeconds({pid}));
  const Clock::time_point t = Clock::now();
  wait(length);
  std::vector<double> cpuEnd;
  for (const int pid : tree) cpuEnd.push_back(CpuSeconds({pid}));
  // seconds comes from the wall clock around the wait, not from length, so a wait that overran
  // still gives the right shares.
  window.seconds = MsSince(t) / 1000.0;
  // Memory after the CPU, so that reading it (the kernel walks every mapping) is not counted.
  window.memory = ReadMemory(tree);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // A process that ended within the window reads as no time at all.
    window.memory[i].cpu_share = std::max(0.0, cpuEnd[i] - cpuStart[i]) / window.seconds;
    window.cpu_share += window.memory[i].cpu_share;
  }
  const PlayState end = ask();
  window.advanced = end.time - start.time;
  // The checks run in order, and only the first one that fails is named in fault.
  if (!start.answered || !end.answered) {
    window.fault = "the player did not answer";
  } else if (!start.running) {
    window.fault = "not playing when the window opened";
  } else if (!end.running) {
    window.fault = "not playing when the window closed";
  } else if (end.waits != start.waits) {
    window.fault = "it waited for data " + std::to_string(end.waits - start.waits) + " times";
  } else if (window.advanced < 0.9 * window.seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "its time advanced %.1f s in %.1f s", window.advanced,
                  window.seconds);
    window.fault = text;
  }
  return window;
}

}  // namespace clip::shell::bench
