#include "text/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "text/fatal.h"

namespace marlowen {

namespace {

// Requests below this size are left to the allocator; above it the available memory is asked first.
constexpr std::uint64_t kLargeRequest = std::uint64_t{64} << 20;
constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> overridden;

// MemAvailable from /proc/meminfo.
std::uint64_t systemAvailable() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (!meminfo) return kUnknown;
  char line[128];
  unsigned long long kib = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, meminfo))
    found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
  std::fclose(meminfo);
  return found ? static_cast<std::uint64_t>(kib) * 1024 : kUnknown;
}

// What the address-space limit leaves beside what the process has mapped already.
std::uint64_t addressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  std::uint64_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long size = 0;
    if (std::fscanf(statm, "%llu", &size) == 1) pages = size;
    std::fclose(statm);
  }
  const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace

std::uint64_t availableMemory() {
  if (overridden) return *overridden;
  return std::min(systemAvailable(), addressSpaceLeft());
}

void overrideAvailableMemory(std::optional<std::uint64_t> bytes) {
  overridden = bytes;
}

void ensureMemoryFor(std::uint64_t bytes) {
  if (bytes >= kLargeRequest && bytes >= availableMemory()) allocationFailed(bytes);
}

}  // namespace marlowen
