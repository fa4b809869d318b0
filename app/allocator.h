// The process's allocator policy, set once at start-up.
#pragma once

namespace marlowen {

// Keeps freed memory in the process for the next large text instead of handing it back at once: a statement
// of many megabytes and its copies are built and freed again with every click, and memory fresh from the
// system costs a page fault per page.
void keepFreedMemoryForReuse();

}  // namespace marlowen
