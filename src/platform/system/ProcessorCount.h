#pragma once

namespace olvo {

// The processors the calling thread may run on: the processors of its
// affinity mask, which `taskset`, a cgroup's cpuset or a container leave
// it, and which can be far fewer than the machine has. Thread counts of the
// work that keeps every processor busy (an export's renderer, encoder and
// converters) are sized from this, never from the machine's count. At least
// 1; the machine's count when the mask cannot be read.
int usableProcessorCount();

} // namespace olvo
