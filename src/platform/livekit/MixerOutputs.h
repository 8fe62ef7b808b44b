#pragma once

#include "platform/livekit/MixerOutput.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace olvo {

// The outputs of one mixer and the calls into them. Any thread may add and
// remove outputs while the mixer's threads deliver; removal returns only once
// no call into that output runs (a call on the removing thread itself, when
// an output removes itself from inside a call, is not waited for). The mixer
// holds the outputs; the delivering threads never own one, so an output is
// released by the thread that removes it or by the mixer's destructor.
class MixerOutputs {
public:
    MixerOutputs();
    ~MixerOutputs();

    MixerOutputs(const MixerOutputs&) = delete;
    MixerOutputs& operator=(const MixerOutputs&) = delete;

    // Adds `output` (asking it once for its audio tracks); one present
    // already, or none, changes nothing.
    void add(std::shared_ptr<MixerOutput> output);
    // Removes `output` and waits as above; one that is absent changes nothing.
    void remove(const std::shared_ptr<MixerOutput>& output);

    bool isEmpty() const;

    // Hands the frame to every output in the order they were added, which
    // share it. An exception an output throws is dropped (with one
    // diagnostic line the first time). One thread at a time.
    void deliverVideo(const VideoFrame& frame, double time);
    // Hands every output each track it asked for: `samplesOf(track)` gives the
    // track's `frames` frames.
    void deliverAudio(const std::function<const float*(int track)>& samplesOf, std::size_t frames, double time);

private:
    struct Entry;

    template <typename Call>
    void deliver(const Call& call);

    mutable std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Yuv420Pool m_conversions; // the frames' conversions that the encoders share
};

} // namespace olvo
