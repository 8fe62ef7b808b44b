#pragma once

#include "platform/media/AssetAudioReader.h"
#include "platform/media/AudioMix.h"
#include "platform/media/MediaComposition.h"

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace olvo {

// Mixes a composition's audio tracks into interleaved stereo 32-bit float
// samples at one output rate, applying the audio mix's volumes and ramps
// sample by sample. Sample frame n lies at composition time n / sampleRate.
//
// A segment whose source is longer or shorter than its place on the timeline
// is resampled to fit: its sound plays faster and higher, or slower and
// lower (the pitch is not kept). Reversed segments play backwards. The sum
// is not clipped. Not thread-safe: one renderer serves one consumer.
class CompositionAudioRenderer {
public:
    static constexpr int channelCount = 2;

    struct Options {
        int sampleRate = 44100;
        // A source decoder unused for this long is closed at the next read.
        std::chrono::milliseconds idleTimeout{3000};
    };

    CompositionAudioRenderer(std::shared_ptr<const MediaComposition> composition, AudioMix mix);
    CompositionAudioRenderer(std::shared_ptr<const MediaComposition> composition, AudioMix mix, Options options);
    ~CompositionAudioRenderer();

    CompositionAudioRenderer(const CompositionAudioRenderer&) = delete;
    CompositionAudioRenderer& operator=(const CompositionAudioRenderer&) = delete;

    int sampleRate() const { return m_options.sampleRate; }
    // The composition's duration in sample frames, rounded up.
    int64_t frameCount() const;

    // Fills frameCount frames from frame index `first` into `interleaved`
    // (2 × frameCount floats). Throws MediaError when a source cannot be
    // read.
    void read(int64_t first, int64_t frameCount, float* interleaved);
    // The frames of a time range: from round(start × rate), round(duration × rate) of them.
    std::vector<float> render(const MediaTimeRange& range);

    int openDecoderCount() const { return int(m_readers.size()); }

private:
    struct Key {
        int32_t compositionTrackID;
        const MediaAsset* asset;
        int32_t sourceTrackID;
        int rate;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        std::unique_ptr<AssetAudioReader> reader;
        std::chrono::steady_clock::time_point lastUse;
    };

    void mixSegment(const CompositionTrack& track, const CompositionTrackSegment& segment,
        const AudioMixInputParameters* volume, int64_t first, int64_t frameCount, float* out);
    AssetAudioReader& readerFor(const CompositionTrack& track, const CompositionTrackSegment& segment, int rate);

    std::shared_ptr<const MediaComposition> m_composition;
    AudioMix m_mix;
    Options m_options;
    std::map<Key, Entry> m_readers;
    std::vector<float> m_scratch;
};

} // namespace olvo
