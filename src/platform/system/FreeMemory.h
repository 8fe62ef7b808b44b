#pragma once

namespace olvo {

// Gives the memory that the allocator holds free back to the system. After a
// burst of large short-lived blocks (requests and answers of megabytes, each
// on a thread of its own) the freed memory otherwise stays with the process
// in the allocator's per-thread pools. Safe from any thread; it takes a few
// milliseconds, so it is for after a burst, not for every block.
void releaseFreeMemory();

} // namespace olvo
