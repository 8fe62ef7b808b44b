#pragma once

#include "platform/media/MediaTimeRange.h"

#include <cstdint>
#include <vector>

namespace olvo {

// A change of level on a composition audio track: from startVolume at the
// range's start, linearly, to endVolume at its end. A zero-length ramp sets
// the level at one instant.
struct VolumeRamp {
    float startVolume = 1;
    float endVolume = 1;
    MediaTimeRange timeRange;
};

// The volume of one composition audio track over time. Before the first ramp
// the level is 1 (the source's own level); inside a ramp it moves linearly;
// after a ramp its end level holds until the next ramp starts. Where ramps
// overlap, the one that starts later governs from its start on (of two with
// the same start, the one set later).
class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(int32_t trackID = 0);

    int32_t trackID() const { return m_trackID; }
    void setTrackID(int32_t trackID) { m_trackID = trackID; }

    // The level from `at` on.
    void setVolume(float volume, const MediaTime& at);
    // A linear ramp; ignored when the range is not valid.
    void setVolumeRamp(float startVolume, float endVolume, const MediaTimeRange& range);

    const std::vector<VolumeRamp>& ramps() const { return m_ramps; }
    float volumeAt(const MediaTime& time) const;
    float volumeAt(double seconds) const;

private:
    int32_t m_trackID;
    std::vector<VolumeRamp> m_ramps; // by start, stable for equal starts
};

// The levels of a composition's audio tracks. A track without parameters
// plays at its source's own level.
class AudioMix {
public:
    void setInputParameters(std::vector<AudioMixInputParameters> parameters) { m_inputParameters = std::move(parameters); }
    void addInputParameters(AudioMixInputParameters parameters) { m_inputParameters.push_back(std::move(parameters)); }
    const std::vector<AudioMixInputParameters>& inputParameters() const { return m_inputParameters; }
    // The first parameters for the track, or null.
    const AudioMixInputParameters* parameters(int32_t trackID) const;

private:
    std::vector<AudioMixInputParameters> m_inputParameters;
};

} // namespace olvo
