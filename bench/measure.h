// What the benchmarks read of their own process: resident sizes from /proc/self/status, processor time, and
// the median of a run's rounds.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace marlowen::bench {

// A size of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak); -1 when it is not there.
inline long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string name = field;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return -1;
}

// The peak resident size (VmHWM) starts again from the present size.
inline void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Processor time, user and system, of the process (RUSAGE_SELF) or of its children that ended
// (RUSAGE_CHILDREN).
inline double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace marlowen::bench
