// The process's allocator policy, set once at start-up.
#pragma once

namespace marlowen {

// Keeps freed memory in the process for the next large text while the program works: a statement of many
// megabytes and its copies are built and freed again with every click, and memory fresh from the system
// costs a page fault per page. Call before the application object is made.
void keepFreedMemoryForReuse();

// Gives freed memory back to the system once the program is idle, when much of it lies unused, so that
// after a large statement has been replaced the program is as small again as it was before. Call once the
// application object exists.
void returnFreedMemoryWhenIdle();

}  // namespace marlowen
