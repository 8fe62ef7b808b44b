#pragma once

#include <QUuid>

#include <cstdint>
#include <map>

namespace olvo {

// The pictures the viewers of one stream lost, from the running counts the
// ticker reads: a picture a mixer could not composite is lost once, however
// many outputs that mixer feeds; the pictures an output's own encoder and
// connection dropped are its own, and stay counted after it left. The total
// never goes down until the next stream starts.
class LostPictures {
public:
    // A new stream: nothing lost.
    void reset();
    // The counts of `output` now: those of the mixer that feeds it (a
    // mixer's count when first seen is where it starts) and its own.
    void sample(const QUuid& output, const void* mixer, int64_t mixerDropped, int64_t ownDropped);
    // The output left the stream; what it dropped stays in the total, and
    // a later output of the same destination counts on from there.
    void leave(const QUuid& output);
    int64_t total() const { return m_total; }

private:
    struct MixerCount {
        int64_t first = 0;
        int64_t latest = 0;
    };
    void sum();

    std::map<const void*, MixerCount> m_mixers;
    std::map<QUuid, int64_t> m_outputs; // of the outputs present
    int64_t m_left = 0;                 // of the outputs that left
    int64_t m_total = 0;
};

} // namespace olvo
