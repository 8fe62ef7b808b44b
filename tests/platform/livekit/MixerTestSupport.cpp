/*
 * Builds the pictures and the recording objects that the mixer tests check against. ImageObject
 * wraps the picture it holds in a ScreenImage and counts each ask. RecordingOutput stores the
 * frames and sound handed to it under one mutex, and its getters return copies taken under that
 * mutex, so a test can read while another thread delivers.
 */
#include "platform/livekit/MixerTestSupport.h"

#include <cmath>

namespace olvo::test {

QImage solidImage(QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

Bgra bgraOf(const QColor& colour)
{
    // Rounds to the nearest step: a component of 255 at alpha 128 becomes 128, and one of 100
    // becomes 50.
    const auto scaled = [&](int component) {
        return std::uint8_t(std::lround(component * colour.alpha() / 255.0));
    };
    return {scaled(colour.blue()), scaled(colour.green()), scaled(colour.red()), std::uint8_t(colour.alpha())};
}

ImageObject::ImageObject(QImage image)
    : m_image(std::move(image))
{
}

std::optional<ScreenImage> ImageObject::makeImage(GpuContext&)
{
    // Counted before the answer is chosen, so an ask that yields none counts too.
    ++m_asks;
    if (!m_answer)
        return std::nullopt;
    return ScreenImage::fromImage(m_image);
}

RecordingOutput::RecordingOutput(std::vector<int> tracks)
    : m_tracks(std::move(tracks))
{
}

void RecordingOutput::mixerVideoFrame(const BgraImage& frame, double time)
{
    std::lock_guard lock(m_mutex);
    // Every time is kept, but only the newest picture.
    m_frameTimes.push_back(time);
    m_lastFrame = BgraImage::copyOf(frame.view());
}

void RecordingOutput::mixerAudio(int track, const float* interleaved, std::size_t frames, double time)
{
    std::lock_guard lock(m_mutex);
    // Two channels: 480 frames are 960 floats.
    m_audio[track].push_back({std::vector<float>(interleaved, interleaved + frames * 2), time});
}

std::vector<double> RecordingOutput::frameTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_frameTimes;
}

std::size_t RecordingOutput::frameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_frameTimes.size();
}

QSize RecordingOutput::lastFrameSize() const
{
    std::lock_guard lock(m_mutex);
    return {m_lastFrame.width(), m_lastFrame.height()};
}

std::optional<Bgra> RecordingOutput::lastFramePixel(int x, int y) const
{
    std::lock_guard lock(m_mutex);
    if (m_lastFrame.isNull())
        return std::nullopt;
    return m_lastFrame.pixel(x, y);
}

std::vector<RecordingOutput::AudioBlock> RecordingOutput::audio(int track) const
{
    std::lock_guard lock(m_mutex);
    // find, unlike operator[], adds no entry for a track that got no sound.
    const auto found = m_audio.find(track);
    return found == m_audio.end() ? std::vector<AudioBlock>() : found->second;
}

} // namespace olvo::test
