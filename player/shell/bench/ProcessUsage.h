#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace clip::shell::bench {

// What one process holds in memory, in KiB, and the share of one core it took over a window.
struct ProcessMemory {
  std::string name;
  long rss = 0, pss = 0;
  double cpu_share = 0;
};

// root and every process below it, parents first.
std::vector<int> ProcessTree(int root);
// User and system CPU time the processes have used so far, in seconds.
double CpuSeconds(const std::vector<int>& pids);
// RSS and PSS of each process.
std::vector<ProcessMemory> ReadMemory(const std::vector<int>& pids);
// Prints each process and the total under the heading what, with the CPU shares when they were
// counted; answers the total PSS.
long PrintMemory(const char* what, const std::vector<ProcessMemory>& memory);
// The system's one-minute load average, as uptime prints it.
double LoadAverage();
double Median(std::vector<double> values);

// Where playback stands, as a player reports it.
struct PlayState {
  bool answered = false;  // false when the player could not be asked
  double time = 0;        // media seconds
  bool running = false;   // not paused, not ended, not seeking
  long waits = 0;         // how often it has waited for data so far
};

// CPU and memory over one window of playback, and whether playback ran through it.
struct PlayingWindow {
  double seconds = 0;    // wall time of the window
  double cpu_share = 0;  // of one core, over every process of the tree
  double advanced = 0;   // media seconds played in the window
  std::vector<ProcessMemory> memory;
  std::string fault;  // empty when playback ran at its pace through the whole window

  long Pss() const;
};

// Counts CPU and memory of the processes under root while a player plays: the player is asked
// at the start and at the end of the window only, so asking costs the window nothing, and the
// window counts only when both answers say it runs, it never waited between them and its time
// advanced at least 90 % of the wall time (a player at rate 1). wait runs the program's loop
// for a time.
PlayingWindow MeasurePlaying(int root, std::chrono::milliseconds length,
                             const std::function<PlayState()>& ask,
                             const std::function<void(std::chrono::milliseconds)>& wait);

}  // namespace clip::shell::bench
