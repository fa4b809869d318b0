#include "app/allocator.h"

#include <malloc.h>

namespace marlowen {

void keepFreedMemoryForReuse() {
  // Blocks up to the largest threshold the allocator accepts come from the heap, and the heap's top is
  // given back only when half a gigabyte lies free there.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace marlowen
