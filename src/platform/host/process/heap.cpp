// The heap of the host program: the C library's.
#include <stdlib.h>

#include "platform/platform.h"

// A size of 0 still gives a block of its own (one byte), so that null always means no room.
void *heap_alloc(uint32_t size) {
  return malloc(size == 0 ? 1 : size);
}

void heap_free(void *block) {
  free(block);
}
