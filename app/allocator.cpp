#include "app/allocator.h"

#include <malloc.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace marlowen {

namespace {

// Free memory inside the process above which it goes back to the system at the next idle moment.
constexpr std::size_t kKeptWhileIdle = std::size_t{16} << 20;

void trimIfMuchIsFree() {
  const struct mallinfo2 info = mallinfo2();
  if (info.fordblks > kKeptWhileIdle) malloc_trim(0);
}

}  // namespace

void keepFreedMemoryForReuse() {
  // Blocks up to the largest threshold the allocator accepts come from the heap, and the heap's top is
  // given back only when half a gigabyte lies free there.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

void returnFreedMemoryWhenIdle() {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &trimIfMuchIsFree);
  }
}

}  // namespace marlowen
