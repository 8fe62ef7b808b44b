/*
 * Adds the segments of a composition's audio tracks into a zeroed stereo buffer addressed by
 * output frame index. A read first drops idle source readers, then goes through tracks and
 * segments; one that overlaps is read into a shared scratch buffer, at a rate that fits its speed,
 * and added with its gain. Segment bounds and source positions stay exact fractions until they are
 * rounded to frames counted from the segment's first frame, so the source frame chosen for an
 * output frame does not depend on where a read begins.
 */
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/MediaRational.h"

#include <algorithm>

namespace olvo {

using media_detail::Fraction;
using media_detail::fractionOf;
using media_detail::Int128;

namespace {

int64_t ceilFrames(const Fraction& seconds, int rate)
{
    // The ceiling is the negated floor of the negated value: 1/3 s at rate 10 is floor(-10/3) =
    // -4, so frame 4.
    return int64_t(-media_detail::floorDiv(-seconds.num * rate, seconds.den));
}

int64_t roundFrames(const Fraction& seconds, int64_t rate)
{
    return int64_t(media_detail::roundDiv(seconds.num * rate, seconds.den));
}

} // namespace

CompositionAudioRenderer::CompositionAudioRenderer(std::shared_ptr<const MediaComposition> composition, AudioMix mix)
    : CompositionAudioRenderer(std::move(composition), std::move(mix), Options{})
{
}

CompositionAudioRenderer::CompositionAudioRenderer(std::shared_ptr<const MediaComposition> composition, AudioMix mix,
    Options options)
    : m_composition(std::move(composition))
    , m_mix(std::move(mix))
    , m_options(options)
{
    // The rate is used as a denominator from here on, so it must not be 0.
    m_options.sampleRate = std::max(1, m_options.sampleRate);
}

CompositionAudioRenderer::~CompositionAudioRenderer() = default;

int64_t CompositionAudioRenderer::frameCount() const
{
    if (!m_composition)
        return 0;
    const MediaTime duration = m_composition->duration();
    if (!duration.isNumeric() || duration.value() <= 0)
        return 0;
    return ceilFrames(fractionOf(duration), m_options.sampleRate);
}

std::vector<float> CompositionAudioRenderer::render(const MediaTimeRange& range)
{
    if (!range.isValid())
        return {};
    const int64_t first = roundFrames(fractionOf(range.start), m_options.sampleRate);
    // The length is rounded by itself, not taken from the rounded end: a range starting at 1.4
    // frames and lasting 1.4 gives frame 1 alone.
    const int64_t count = roundFrames(fractionOf(range.duration), m_options.sampleRate);
    std::vector<float> out(size_t(std::max<int64_t>(0, count)) * channelCount);
    read(first, count, out.data());
    return out;
}

AssetAudioReader& CompositionAudioRenderer::readerFor(const CompositionTrack& track,
    const CompositionTrackSegment& segment, int rate)
{
    // The rate is part of the key because a reader is made for one rate: the same source at two
    // speeds on one track gets two readers.
    const Key key{track.trackID(), segment.asset.get(), segment.sourceTrackID, rate};
    auto it = m_readers.find(key);
    if (it == m_readers.end()) {
        Entry entry;
        entry.reader = std::make_unique<AssetAudioReader>(segment.asset, segment.sourceTrackID, rate);
        it = m_readers.emplace(key, std::move(entry)).first;
    }
    it->second.lastUse = std::chrono::steady_clock::now();
    return *it->second.reader;
}

void CompositionAudioRenderer::mixSegment(const CompositionTrack& track, const CompositionTrackSegment& segment,
    const AudioMixInputParameters* volume, int64_t first, int64_t frameCount, float* out)
{
    const int rate = m_options.sampleRate;
    const Fraction targetStart = fractionOf(segment.target.start);
    const int64_t n0 = ceilFrames(targetStart, rate);
    // Both bounds round up and n1 is excluded, so segments that touch share no frame and leave no
    // gap: with the cut at 1.5 frames, the first ends with frame 1 and the next begins with frame
    // 2.
    const int64_t n1 = ceilFrames(fractionOf(segment.target.end()), rate);
    const int64_t a = std::max(first, n0);
    const int64_t b = std::min(first + frameCount, n1);
    // An empty source would make the speed 0, which readRate below divides by.
    if (a >= b || segment.source.duration.value() <= 0)
        return;

    // The source is read at rate / speed, so that one source frame fills one
    // output frame: faster segments are read at a lower rate and play higher.
    const Fraction speed = fractionOf(segment.source.duration) / fractionOf(segment.target.duration);
    // Two seconds of source in one second of timeline have speed 2: at 44100 the source is read at
    // 22050, and its 44100 frames fill the second.
    const Fraction readRate = Fraction::make(rate, 1) / speed;
    const int sourceRate = int(std::clamp<Int128>(media_detail::roundDiv(readRate.num, readRate.den), 1, 16 * 384000));
    AssetAudioReader& reader = readerFor(track, segment, sourceRate);

    // Source position of output frame n0, in source frames.
    const Fraction intoSource = (Fraction::make(n0, rate) - targetStart) * speed;
    const int64_t length = b - a;
    m_scratch.resize(size_t(length) * channelCount);
    int64_t sourceFirst = 0;
    if (!segment.reversed) {
        const int64_t base = roundFrames(fractionOf(segment.source.start) + intoSource, sourceRate);
        sourceFirst = base + (a - n0);
    } else {
        // The first output frame plays the last source frame before the end, and later ones step
        // back. The read itself runs forwards, so it starts at the frame for output b - 1: with
        // top 99, n0 0, a 10 and b 20 it covers 80 to 89, and output 10 plays 89.
        const int64_t top = roundFrames(fractionOf(segment.source.end()) - intoSource, sourceRate) - 1;
        sourceFirst = top - (b - 1 - n0);
    }
    reader.read(sourceFirst, length, m_scratch.data());

    for (int64_t k = 0; k < length; ++k) {
        const int64_t n = a + k;
        const int64_t s = segment.reversed ? (length - 1 - k) : k;
        // The gain follows composition time, so a ramp runs forwards in a reversed segment too.
        const float gain = volume ? volume->volumeAt(double(n) / rate) : 1.0f;
        float* o = out + (n - first) * channelCount;
        o[0] += gain * m_scratch[size_t(s) * channelCount];
        o[1] += gain * m_scratch[size_t(s) * channelCount + 1];
    }
}

void CompositionAudioRenderer::read(int64_t first, int64_t frameCount, float* interleaved)
{
    if (frameCount <= 0)
        return;
    // Silence comes first: the segments only add to it, and gaps or a missing composition leave it
    // as it is.
    std::fill_n(interleaved, size_t(frameCount) * channelCount, 0.0f);
    if (!m_composition)
        return;

    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        if (now - it->second.lastUse > m_options.idleTimeout)
            it = m_readers.erase(it);
        else
            ++it;
    }

    const Fraction from = Fraction::make(first, m_options.sampleRate);
    const Fraction to = Fraction::make(first + frameCount, m_options.sampleRate);
    for (const CompositionTrack* track : m_composition->tracks(MediaType::audio)) {
        const AudioMixInputParameters* volume = m_mix.parameters(track->trackID());
        for (const CompositionTrackSegment& segment : track->segments()) {
            if (segment.isEmpty())
                continue; // silent
            // Frames are taken from ceil(start × rate), so a segment may
            // reach one frame before its exact start: widen the test by it.
            if (to < fractionOf(segment.target.start) || fractionOf(segment.target.end()) + Fraction::make(1, m_options.sampleRate) <= from)
                continue;
            // The test above is only a coarse filter; mixSegment clips to the exact frames.
            mixSegment(*track, segment, volume, first, frameCount, interleaved);
        }
    }
}

} // namespace olvo
