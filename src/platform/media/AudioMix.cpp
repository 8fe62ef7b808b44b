/*
 * Keeps a track's volume ramps in a list sorted by start and finds the level at a time by binary
 * search for the last ramp that has started. A plain volume change is stored as a zero-length
 * ramp, so both kinds of change share one insertion path and one lookup.
 */
#include "platform/media/AudioMix.h"

#include <algorithm>

namespace olvo {

AudioMixInputParameters::AudioMixInputParameters(int32_t trackID)
    : m_trackID(trackID)
{
}

void AudioMixInputParameters::setVolume(float volume, const MediaTime& at)
{
    setVolumeRamp(volume, volume, MediaTimeRange(at, MediaTime(0, at.isNumeric() ? at.timescale() : 600)));
}

void AudioMixInputParameters::setVolumeRamp(float startVolume, float endVolume, const MediaTimeRange& range)
{
    if (!range.isValid())
        return;
    const VolumeRamp ramp{startVolume, endVolume, range};
    // upper_bound puts the new ramp behind those with the same start, and volumeAt takes the last
    // one started, so the latest call wins.
    auto it = std::upper_bound(m_ramps.begin(), m_ramps.end(), ramp,
        [](const VolumeRamp& a, const VolumeRamp& b) { return a.timeRange.start < b.timeRange.start; });
    m_ramps.insert(it, ramp);
}

float AudioMixInputParameters::volumeAt(double seconds) const
{
    // The governing ramp: the last one that has started.
    auto it = std::upper_bound(m_ramps.begin(), m_ramps.end(), seconds,
        [](double t, const VolumeRamp& r) { return t < r.timeRange.start.seconds(); });
    if (it == m_ramps.begin())
        return 1.0f;
    const VolumeRamp* current = &*std::prev(it);
    const double start = current->timeRange.start.seconds();
    const double length = current->timeRange.duration.seconds();
    // Zero-length ramps leave here, before the division by length below.
    if (length <= 0 || seconds >= start + length)
        return current->endVolume;
    // A ramp from 0 to 1 over 2 s to 4 s gives p = 0.25 at 2.5 s.
    const double p = (seconds - start) / length;
    return float(current->startVolume + (current->endVolume - current->startVolume) * p);
}

float AudioMixInputParameters::volumeAt(const MediaTime& time) const
{
    return volumeAt(time.seconds());
}

const AudioMixInputParameters* AudioMix::parameters(int32_t trackID) const
{
    for (const AudioMixInputParameters& p : m_inputParameters) {
        if (p.trackID() == trackID)
            return &p;
    }
    return nullptr;
}

} // namespace olvo
