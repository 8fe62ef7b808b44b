#include "platform/system/FreeMemory.h"

#include <malloc.h>

namespace olvo {

void releaseFreeMemory()
{
    // Every arena, not only the top of the main heap.
    malloc_trim(0);
}

} // namespace olvo
