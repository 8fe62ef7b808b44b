#pragma once

#include "platform/media/MediaAsset.h"

#include <cstdint>
#include <memory>

namespace olvo {

// Decodes one audio track of an asset to interleaved stereo 32-bit float
// samples at a chosen rate (resampled with libswresample; mono plays on both
// channels at full level, more channels are mixed down). Sample frame i lies
// at time i / outputRate of the asset's timeline; reading is exact to the
// sample frame and silent outside the media. Reading on from the last read is
// decoded on; other positions seek, and a stretch before each target is kept
// so that reading backwards in small steps does not seek every time. Not
// thread-safe.
class AssetAudioReader {
public:
    static constexpr int channelCount = 2;

    AssetAudioReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID, int outputRate);
    ~AssetAudioReader();

    AssetAudioReader(const AssetAudioReader&) = delete;
    AssetAudioReader& operator=(const AssetAudioReader&) = delete;

    // Fills frameCount stereo frames from frame index `first` into
    // `interleaved` (2 × frameCount floats). Throws MediaError when the
    // file cannot be opened or has no such audio track.
    void read(int64_t first, int64_t frameCount, float* interleaved);

    void close();
    bool isOpen() const;
    int outputRate() const { return m_outputRate; }
    int64_t seekCount() const { return m_seeks; }

private:
    struct Decoder;
    void open();
    void reposition(int64_t start);
    // Decodes until the kept samples reach `end` or the media ends.
    void decodeUntil(int64_t end);
    void appendConverted(const uint8_t* const* input, int inputCount);

    std::shared_ptr<const MediaAsset> m_asset;
    int32_t m_trackID;
    int m_outputRate;
    std::unique_ptr<Decoder> m_decoder;
    int64_t m_seeks = 0;
};

} // namespace olvo
