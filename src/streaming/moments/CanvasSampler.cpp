/*
 * Thins the mixer's frames to at most one per interval, scales that one down or up to the set
 * height and passes it to the callback. Both frame entry points ask admit first, so refused frames
 * cost neither conversion nor scaling. The lock guards only the time of the last admitted frame
 * and is released before scaling starts.
 */
#include "streaming/moments/CanvasSampler.h"

#include "platform/gpu/BgraImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace olvo {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CanvasSampler::CanvasSampler(double interval, double height, Clock clock)
    : m_interval(interval)
    , m_height(height)
    , m_clock(clock ? std::move(clock) : Clock(&steadySeconds))
{
}

bool CanvasSampler::admit()
{
    const double now = m_clock();
    std::lock_guard lock(m_lock);
    // The first frame always passes. With an interval of 5, a frame admitted at 12 blocks those
    // before 17, and one arriving at 18 moves the start to 18.
    if (m_last && now - *m_last < m_interval)
        return false;
    m_last = now;
    return true;
}

void CanvasSampler::mixerVideoFrame(const BgraImage& frame, double)
{
    if (!admit())
        return;
    sample(frame);
}

void CanvasSampler::mixerVideoPicture(const SharedPicture& picture, double)
{
    if (!admit())
        return;
    sample(picture.frame());
}

void CanvasSampler::sample(const BgraImage& frame)
{
    // A frame without pixels still used up this interval.
    const QImage picture = scaledPicture(frame, m_height);
    if (picture.isNull())
        return;
    if (onImage)
        onImage(picture);
}

void CanvasSampler::mixerAudio(int, const float*, std::size_t, double)
{
}

QImage CanvasSampler::scaledPicture(const BgraImage& frame, double height)
{
    // The finite test also stops NaN, which would pass the comparison with 1.
    if (frame.isNull() || !std::isfinite(height) || height < 1)
        return {};
    // The mixer's BGRA bytes are Qt's premultiplied ARGB32 on a little-endian machine.
    const QImage source(frame.bits(), frame.width(), frame.height(), qsizetype(frame.stride()),
                        QImage::Format_ARGB32_Premultiplied);
    const double scale = height / std::max(1, frame.height());
    // A 1920 by 1080 frame at height 90 has scale 1/12 and becomes 160 by 90; the lower bound
    // keeps a very narrow frame at least one pixel wide.
    const int width = std::max(1, int(std::lround(frame.width() * scale)));
    const int rows = std::max(1, int(std::lround(frame.height() * scale)));
    if (width == frame.width() && rows == frame.height())
        return source.copy(); // scaled() would share the frame's bytes, which the mixer reuses
    return source.scaled(width, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace olvo
