#include "platform/media/PictureMemory.h"

#include <malloc.h>

namespace olvo {

void keepPicturesInMappedMemory()
{
    // Setting the threshold turns off its rise.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace olvo
