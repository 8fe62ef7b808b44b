#pragma once

#include <QString>

namespace olvo {

// Mesa keeps compiled shaders in an on-disk cache under the user's cache
// folder. The cache's index is a file of about 1.3 MB that Mesa sizes with
// ftruncate and maps into memory: the file is sparse, and each page of it
// gets disk space only when first written through the mapping. On a full
// disk that write cannot be backed and the process dies with SIGBUS. So
// before the first EGL display is made, the cache is turned off for the run
// (MESA_SHADER_CACHE_DISABLE) when its disk is low on space, and otherwise
// its index is given all its disk blocks, after which a full disk only makes
// Mesa's writes of new cache entries fail, which it shrugs off.
class ShaderDiskCache {
public:
    // Free space below which the cache is off for the run.
    static constexpr long long minimumFreeBytes = 16LL * 1024 * 1024;

    struct State {
        QString folder;       // where Mesa keeps the cache; empty when unknown
        bool enabled = true;
        QString reason;       // why it is off, when it is
    };

    // Decides once per process and returns the decision; later calls return
    // it as it was. It may set an environment variable, so the program calls
    // it first thing in main, while it has one thread; the EGL display calls
    // it before its first display for every other program.
    static const State& prepare();

    // Gives the index Mesa made for a new context all its disk blocks
    // (nothing to do when it had them, or the cache is off).
    static void settle();
};

} // namespace olvo
