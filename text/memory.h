// How much memory a text may ask for: large requests are checked against what the machine can still give
// before they are made, so that the program reports a failed allocation instead of being ended half-way.
#pragma once

#include <cstdint>
#include <optional>

namespace marlowen {

// The memory the process can still obtain: the system's available memory (MemAvailable), bounded by the
// process's own address-space limit where one is set (ulimit -v). Unknown gives the largest figure.
std::uint64_t availableMemory();

// Makes availableMemory give this figure instead of the machine's; nullopt gives the machine's again. Lets a
// test see the refusal of a large request on a machine of any size.
void overrideAvailableMemory(std::optional<std::uint64_t> bytes);

// Ends the program with the allocation report for `bytes` when a request that large cannot be met by the
// memory still available. Small requests pass unchecked.
void ensureMemoryFor(std::uint64_t bytes);

}  // namespace marlowen
