/*
 * Rejects audio whose rate, channel count or sample count does not fit together, by throwing.
 */
#include "platform/audio/AudioBuffer.h"

#include "platform/audio/AudioError.h"

namespace olvo {

void AudioBuffer::validateFormat(int sampleRate, int channels)
{
    if (sampleRate <= 0)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("sample rate %1 Hz").arg(sampleRate));
    if (channels < 1 || channels > 32)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("%1 channels").arg(channels));
}

void AudioBuffer::validate() const
{
    // Has to come first: it rules out zero channels, which would make the remainder below a
    // division by zero. Seven samples in two channels leave one over and throw.
    validateFormat(sampleRate, channels);
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("a partial frame at the end"));
}

} // namespace olvo
