#include "platform/audio/TimePitch.h"

#include "platform/audio/AudioError.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace olvo {

namespace {

constexpr std::size_t kBlockFrames = 4096;

void checkOptions(const TimePitchOptions& options)
{
    if (!std::isfinite(options.pitchCents) || std::fabs(options.pitchCents) > 4800)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("pitch %1 cents").arg(options.pitchCents));
    if (!std::isfinite(options.tempo) || options.tempo < 0.05 || options.tempo > 20)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("tempo %1").arg(options.tempo));
}

// One pass of the stretcher over the planar input (not empty), in blocks:
// `study` for the first pass, `process` (retrieving as it goes) for the second.
template <typename Feed>
void feedInBlocks(const std::vector<std::vector<float>>& planes, std::size_t frames, Feed feed)
{
    std::vector<const float*> pointers(planes.size());
    for (std::size_t at = 0; at < frames; at += kBlockFrames) {
        const std::size_t count = std::min(kBlockFrames, frames - at);
        for (std::size_t c = 0; c < planes.size(); ++c)
            pointers[c] = planes[c].data() + at;
        feed(pointers.data(), count, at + count >= frames);
    }
}

AudioBuffer stretch(const AudioBuffer& input, const TimePitchOptions& options)
{
    using RubberBand::RubberBandStretcher;
    const auto channels = static_cast<std::size_t>(input.channels);
    const std::size_t frames = input.frames();
    const auto outFrames = static_cast<std::size_t>(std::llround(static_cast<double>(frames) / options.tempo));

    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            planes[c][i] = input.samples[i * channels + c];

    RubberBandStretcher::Options flags = RubberBandStretcher::OptionProcessOffline
                                         | RubberBandStretcher::OptionEngineFiner
                                         | RubberBandStretcher::OptionThreadingNever;
    if (options.preserveFormants)
        flags |= RubberBandStretcher::OptionFormantPreserved;
    RubberBandStretcher stretcher(static_cast<std::size_t>(input.sampleRate), channels, flags, 1.0 / options.tempo,
                                  std::pow(2.0, options.pitchCents / 1200.0));
    stretcher.setExpectedInputDuration(frames);
    stretcher.setMaxProcessSize(kBlockFrames);

    std::vector<std::vector<float>> out(channels);
    for (auto& plane : out)
        plane.reserve(outFrames + kBlockFrames);
    std::vector<float> chunk;
    std::vector<float*> chunkPointers(channels);
    const auto drain = [&] {
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            const auto count = static_cast<std::size_t>(available);
            chunk.resize(count * channels);
            for (std::size_t c = 0; c < channels; ++c)
                chunkPointers[c] = chunk.data() + c * count;
            const std::size_t got = stretcher.retrieve(chunkPointers.data(), count);
            for (std::size_t c = 0; c < channels; ++c)
                out[c].insert(out[c].end(), chunkPointers[c], chunkPointers[c] + got);
            if (got == 0)
                break;
        }
    };
    feedInBlocks(planes, frames, [&](const float* const* in, std::size_t count, bool last) {
        stretcher.study(in, count, last);
    });
    feedInBlocks(planes, frames, [&](const float* const* in, std::size_t count, bool last) {
        stretcher.process(in, count, last);
        drain();
    });
    drain();

    // The stretcher aims at the expected length; make it exact.
    AudioBuffer result;
    result.sampleRate = input.sampleRate;
    result.channels = input.channels;
    result.samples.assign(outFrames * channels, 0.0f);
    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t n = std::min(outFrames, out[c].size());
        for (std::size_t i = 0; i < n; ++i)
            result.samples[i * channels + c] = out[c][i];
    }
    return result;
}

} // namespace

AudioBuffer applyTimePitch(const AudioBuffer& input, const TimePitchOptions& options)
{
    input.validate();
    checkOptions(options);
    if (input.frames() == 0) {
        AudioBuffer empty = input;
        empty.samples.clear();
        return empty;
    }
    try {
        return stretch(input, options);
    } catch (const AudioError&) {
        throw;
    } catch (const std::exception& error) {
        throw AudioError(AudioError::Kind::processingFailed, QString::fromUtf8(error.what()));
    }
}

AudioBuffer shiftPitch(const AudioBuffer& input, double cents)
{
    TimePitchOptions options;
    options.pitchCents = cents;
    return applyTimePitch(input, options);
}

AudioBuffer changeTempo(const AudioBuffer& input, double tempo)
{
    TimePitchOptions options;
    options.tempo = tempo;
    return applyTimePitch(input, options);
}

} // namespace olvo
