#pragma once

#include <QString>

#include <optional>

namespace olvo {

// Mesa's software renderer (llvmpipe) rasterises with LP_NUM_THREADS
// threads, a variable it reads as a display initialises. Unset, it starts one
// thread per processor of the machine, also in a process confined to fewer,
// where the extra threads only take turns with the decoders and the encoder
// on the same processors. So the first display of the process sets the
// variable from the processors the process may use (none beside the calling
// thread for one processor, as Mesa itself does), unless the user set it:
// the user's value always stands.

// The value LP_NUM_THREADS is given for a process that may use `usable`
// processors, where `current` is the variable as it stands (null when
// unset); none when the user set it.
std::optional<int> softwareRendererThreadsFor(const char* current, int usable);

// Sets LP_NUM_THREADS as above; only the first call acts. EglDisplay calls
// it before it opens a display; a program calls it first thing, so that the
// environment changes before any other thread could read it.
void prepareSoftwareRenderer();

// LP_NUM_THREADS as it stands, for diagnostics ("unset" when it is not set).
QString softwareRendererThreads();

} // namespace olvo
