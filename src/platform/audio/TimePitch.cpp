/*
 * Changes pitch and tempo by running the sound through Rubber Band's offline engine twice. study()
 * shows it the blocks, then process() feeds the same blocks again and collects what is ready; the
 * stretcher needs the whole first pass before the second begins, and the last block of each pass
 * must be marked. Samples go from interleaved input to one plane per channel and back. The output
 * length is fixed at construction, and m_given counts towards it so that the result can be cut or
 * padded to fit.
 */
#include "platform/audio/TimePitch.h"

#include "platform/audio/AudioError.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace olvo {

namespace {

void checkOptions(const TimePitchOptions& options)
{
    // NaN compares false with any limit, so the range test alone would let it through; hence the
    // isfinite check.
    if (!std::isfinite(options.pitchCents) || std::fabs(options.pitchCents) > 4800)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("pitch %1 cents").arg(options.pitchCents));
    if (!std::isfinite(options.tempo) || options.tempo < 0.05 || options.tempo > 20)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("tempo %1").arg(options.tempo));
}

// Rubber Band's own failures, as ours.
template <typename Step>
void guarded(Step step)
{
    try {
        step();
    } catch (const AudioError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw AudioError(AudioError::Kind::processingFailed, QString::fromUtf8(error.what()));
    }
}

} // namespace

// Wraps the library's object so that the header can keep it behind a forward declaration.
struct TimePitchPasses::Stretcher {
    template <typename... Arguments>
    explicit Stretcher(Arguments... arguments)
        : stretcher(arguments...)
    {
    }
    RubberBand::RubberBandStretcher stretcher;
};

TimePitchPasses::TimePitchPasses(int sampleRate, int channels, std::size_t inputFrames, const TimePitchOptions& options)
    : m_channels(static_cast<std::size_t>(channels))
    , m_inputFrames(inputFrames)
{
    // m_channels was cast before this check, but a bad count throws here before anything is sized
    // by it.
    AudioBuffer::validateFormat(sampleRate, channels);
    checkOptions(options);
    // Halves round up: 1001 frames at tempo 2 give 501.
    m_outputFrames = static_cast<std::size_t>(std::llround(static_cast<double>(inputFrames) / options.tempo));
    m_planes.assign(m_channels, std::vector<float>(std::min(inputFrames, maxBlockFrames)));
    m_planePointers.resize(m_channels);
    m_chunkPointers.resize(m_channels);
    // Without input no stretcher is made; study() and process() test for that, and the expected
    // output is 0 frames, so nothing is padded either.
    if (inputFrames == 0)
        return;
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options flags = RubberBandStretcher::OptionProcessOffline
                                         | RubberBandStretcher::OptionEngineFiner
                                         | RubberBandStretcher::OptionThreadingNever;
    if (options.preserveFormants)
        flags |= RubberBandStretcher::OptionFormantPreserved;
    guarded([&] {
        // Rubber Band takes a ratio of durations and a ratio of frequencies: tempo 2 becomes 0.5,
        // and +1200 cents becomes 2.
        m_stretcher = std::make_unique<Stretcher>(static_cast<std::size_t>(sampleRate), m_channels, flags,
            1.0 / options.tempo, std::pow(2.0, options.pitchCents / 1200.0));
        m_stretcher->stretcher.setExpectedInputDuration(inputFrames);
        m_stretcher->stretcher.setMaxProcessSize(maxBlockFrames);
    });
}

TimePitchPasses::~TimePitchPasses() = default;

void TimePitchPasses::deinterleave(const float* interleaved, std::size_t frames)
{
    if (frames > maxBlockFrames)
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("a block of %1 frames").arg(frames));
    for (std::size_t c = 0; c < m_channels; ++c) {
        float* plane = m_planes[c].data();
        for (std::size_t i = 0; i < frames; ++i)
            plane[i] = interleaved[i * m_channels + c];
        m_planePointers[c] = plane;
    }
}

void TimePitchPasses::study(const float* interleaved, std::size_t frames, bool last)
{
    if (!m_stretcher)
        return;
    deinterleave(interleaved, frames);
    guarded([&] { m_stretcher->stretcher.study(m_planePointers.data(), frames, last); });
}

void TimePitchPasses::retrieve(std::vector<float>& out)
{
    RubberBand::RubberBandStretcher& stretcher = m_stretcher->stretcher;
    // available() is asked again after each read, as taking output can make more ready; it is zero
    // or negative when there is nothing to take.
    for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
        const auto count = static_cast<std::size_t>(available);
        // The chunk is planar, count samples per channel. The pointers are set after the resize
        // because it may move the memory.
        m_chunk.resize(count * m_channels);
        for (std::size_t c = 0; c < m_channels; ++c)
            m_chunkPointers[c] = m_chunk.data() + c * count;
        // With 500 frames expected and 480 given, a read of 64 keeps 20. Later reads keep 0 but
        // still drain the stretcher. m_given never passes m_outputFrames, so the subtraction
        // cannot wrap.
        const std::size_t got = stretcher.retrieve(m_chunkPointers.data(), count);
        // The stretcher aims at the expected length; what runs past it is dropped.
        const std::size_t kept = std::min(got, m_outputFrames - m_given);
        const std::size_t at = out.size();
        out.resize(at + kept * m_channels);
        for (std::size_t i = 0; i < kept; ++i)
            for (std::size_t c = 0; c < m_channels; ++c)
                out[at + i * m_channels + c] = m_chunkPointers[c][i];
        m_given += kept;
        // A read that yields nothing would otherwise repeat for as long as available() stays
        // positive.
        if (got == 0)
            break;
    }
}

void TimePitchPasses::process(const float* interleaved, std::size_t frames, bool last, std::vector<float>& out)
{
    if (m_stretcher) {
        deinterleave(interleaved, frames);
        guarded([&] {
            m_stretcher->stretcher.process(m_planePointers.data(), frames, last);
            retrieve(out);
            if (last)
                retrieve(out);
        });
    }
    if (last && m_given < m_outputFrames) {
        // Short of the expected length: silence to make it exact.
        out.resize(out.size() + (m_outputFrames - m_given) * m_channels, 0.0f);
        m_given = m_outputFrames;
    }
}

namespace {

AudioBuffer stretch(const AudioBuffer& input, const TimePitchOptions& options)
{
    const auto channels = static_cast<std::size_t>(input.channels);
    const std::size_t frames = input.frames();
    TimePitchPasses passes(input.sampleRate, input.channels, frames, options);
    // Both passes go through this one splitter, so they see identical blocks: 10000 frames become
    // 4096, 4096 and 1808, the third marked as last.
    const auto eachBlock = [&](auto step) {
        for (std::size_t at = 0; at < frames; at += TimePitchPasses::maxBlockFrames) {
            const std::size_t count = std::min(TimePitchPasses::maxBlockFrames, frames - at);
            step(input.samples.data() + at * channels, count, at + count >= frames);
        }
    };
    AudioBuffer result;
    result.sampleRate = input.sampleRate;
    result.channels = input.channels;
    // The second pass appends exactly this many samples, so the vector does not have to grow on
    // the way.
    result.samples.reserve(passes.outputFrames() * channels);
    eachBlock([&](const float* block, std::size_t count, bool last) { passes.study(block, count, last); });
    eachBlock([&](const float* block, std::size_t count, bool last) { passes.process(block, count, last, result.samples); });
    return result;
}

} // namespace

AudioBuffer applyTimePitch(const AudioBuffer& input, const TimePitchOptions& options)
{
    input.validate();
    // Checked before the shortcut for empty input, so that a bad setting throws even when there is
    // nothing to stretch.
    checkOptions(options);
    if (input.frames() == 0) {
        AudioBuffer empty = input;
        empty.samples.clear();
        return empty;
    }
    return stretch(input, options);
}

// The tempo stays at 1 and preserveFormants stays off, so the timbre moves with the pitch.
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
