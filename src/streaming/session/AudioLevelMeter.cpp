#include "streaming/session/AudioLevelMeter.h"

#include "platform/livekit/MediaMixer.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace olvo::live {

AudioLevelMeter::AudioLevelMeter(QObject* parent)
    : QObject(parent)
{
}

std::optional<double> AudioLevelMeter::measure(const float* interleaved, std::size_t frames, int channels)
{
    if (!interleaved || frames == 0 || channels <= 0)
        return std::nullopt;
    const std::size_t count = frames * std::size_t(channels);
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += interleaved[i] * interleaved[i];
    const float rms = std::sqrt(sum / float(count));
    return std::min(1.0, double(rms) * 4);
}

void AudioLevelMeter::mixerAudio(int track, const float* interleaved, std::size_t frames, double)
{
    if (track != MediaMixer::mixTrack)
        return;
    const std::optional<double> measured = measure(interleaved, frames, MediaMixer::channels);
    if (!measured)
        return;
    // Queued to the meter's own thread; a meter that is gone takes its
    // pending events with it.
    // A value measured before a reset arrives after it only when the reset
    // did not wait for the queue: it is dropped then.
    QMetaObject::invokeMethod(
        this,
        [this, value = *measured, resets = m_resets.load()] {
            if (resets == m_resets.load())
                update(value);
        },
        Qt::QueuedConnection);
}

void AudioLevelMeter::update(double measured)
{
    update(measured, Clock::now());
}

void AudioLevelMeter::update(double measured, Clock::time_point now)
{
    if (m_lastUpdate && std::chrono::duration<double>(now - *m_lastUpdate).count() < minInterval)
        return;
    m_lastUpdate = now;
    const double factor = measured > m_level ? attack : release;
    setLevel(m_level + (measured - m_level) * factor);
}

void AudioLevelMeter::reset()
{
    ++m_resets;
    m_lastUpdate.reset();
    setLevel(0);
}

void AudioLevelMeter::setLevel(double level)
{
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged(level);
}

} // namespace olvo::live
