#pragma once

// The reference for exact seeks: a bare libavcodec loop that seeks to the
// key frame before each target (found from the file's own packets) and
// decodes up to the target's frame, with nothing else: no conversion of the
// frame, no checks of where the seek landed.

#include <QString>

#include <memory>
#include <vector>

namespace olvo::bench {

class BareSeekLoop {
public:
    enum class Threading { frame, slice, none };

    struct Setup {
        Threading threading = Threading::frame;
        int threads = 1; // 0: FFmpeg's own choice
    };

    // Opens the file and reads through its first video stream once. Throws
    // std::runtime_error when it cannot.
    explicit BareSeekLoop(const QString& path);
    ~BareSeekLoop();

    BareSeekLoop(const BareSeekLoop&) = delete;
    BareSeekLoop& operator=(const BareSeekLoop&) = delete;

    int frameCount() const;

    // Milliseconds for each seek to a frame index, in the order given, with a
    // decoder opened afresh for the setup; `threadsUsed` receives the thread
    // count the decoder settled on.
    std::vector<double> seekTimes(const std::vector<int>& frames, Setup setup, int* threadsUsed = nullptr);

    // The processors this process may run on (sched_getaffinity).
    static int usableProcessors();
    static const char* name(Threading threading);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo::bench
