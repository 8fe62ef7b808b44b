/*
 * Builds a libswresample converter from interleaved float to mono signed 16-bit at the
 * recogniser's rate and feeds it sound in pieces. The converter keeps its filter state between
 * calls, so pieces must arrive in stream order, and finish() comes last to drain what the filter
 * still holds. Both convert() and finish() go through run(), and failures surface as
 * std::runtime_error.
 */
#include "platform/speech/SpeechResampler.h"

#include "platform/speech/SpeechRecognizer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace olvo {

struct SpeechResampler::Context {
    struct Free {
        void operator()(SwrContext* context) const { swr_free(&context); }
    };
    std::unique_ptr<SwrContext, Free> swr;
};

SpeechResampler::SpeechResampler(int inputRate, int inputChannels)
    : m_context(std::make_unique<Context>())
    , m_inputRate(inputRate)
    , m_inputChannels(inputChannels)
{
    if (inputRate <= 0 || inputChannels <= 0)
        throw std::runtime_error("The sound to recognise has no usable rate or channels.");
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, inputChannels);
    av_channel_layout_default(&out, 1);
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, SpeechRecognizer::sampleRate, &in,
                                         AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr);
    // Ownership passes on before any check, so a throw below still frees the converter.
    m_context->swr.reset(swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // Mono is the plain average of the channels.
    const std::vector<double> average(size_t(inputChannels), 1.0 / inputChannels);
    // The matrix must be set before swr_init(). It has one row for the mono output: stereo input
    // gives 0.5 and 0.5.
    if (made < 0 || !swr || swr_set_matrix(swr, average.data(), inputChannels) < 0 || swr_init(swr) < 0)
        throw std::runtime_error("The sound to recognise cannot be converted.");
}

// Defined here because Context is complete only in this file, which unique_ptr needs to delete it.
SpeechResampler::~SpeechResampler() = default;

std::vector<int16_t> SpeechResampler::run(const float* interleaved, int frameCount)
{
    SwrContext* swr = m_context->swr.get();
    const int capacity = swr_get_out_samples(swr, frameCount);
    if (capacity < 0)
        throw std::runtime_error("The sound to recognise cannot be converted.");
    // The capacity is an upper bound, and the spare samples keep the buffer non-empty even when it
    // is 0.
    std::vector<int16_t> samples(size_t(capacity) + 16);
    auto* out = reinterpret_cast<uint8_t*>(samples.data());
    const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
    // A null input tells the converter to flush its delayed samples.
    const int made = swr_convert(swr, &out, int(samples.size()), interleaved ? &in : nullptr, frameCount);
    if (made < 0)
        throw std::runtime_error("The sound to recognise cannot be converted.");
    samples.resize(size_t(made));
    return samples;
}

std::vector<int16_t> SpeechResampler::convert(const float* interleaved, int64_t frameCount)
{
    std::vector<int16_t> result;
    // Pieces small enough for the converter's int counts.
    constexpr int64_t piece = 1 << 20;
    // For 2,500,000 frames the counts are 1,048,576 twice, then 402,848.
    for (int64_t done = 0; done < frameCount; done += piece) {
        const int count = int(std::min(piece, frameCount - done));
        const std::vector<int16_t> part = run(interleaved + done * m_inputChannels, count);
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

std::vector<int16_t> SpeechResampler::finish()
{
    return run(nullptr, 0);
}

} // namespace olvo
