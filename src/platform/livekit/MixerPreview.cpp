#include "platform/livekit/MixerPreview.h"

#include <QMetaObject>

#include <cstring>

namespace olvo {

MixerPreview::MixerPreview(QObject* parent)
    : QObject(parent)
{
}

MixerPreview::~MixerPreview() = default;

QImage MixerPreview::latestFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void MixerPreview::mixerVideoFrame(const BgraImage& frame, double)
{
    if (frame.isNull())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Written in place unless a reader still holds the last picture.
        if (m_latest.width() != frame.width() || m_latest.height() != frame.height() || !m_latest.isDetached())
            m_latest = QImage(frame.width(), frame.height(), QImage::Format_ARGB32_Premultiplied);
        if (m_latest.isNull())
            return; // out of memory: the old picture is gone, nothing new shows
        const auto row = std::size_t(frame.width()) * 4;
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(m_latest.scanLine(y), frame.scanLine(y), row);
    }
    announce();
}

void MixerPreview::mixerVideoPicture(const SharedPicture& picture, double)
{
    if (picture.isNull())
        return;
    const VideoFrame& shared = picture.get();
    if (shared.isNull())
        return;
    // The image holds the picture, read-only: a reader that paints into it
    // gets a copy of its own.
    auto* held = new VideoFrame(shared);
    const QImage image(held->constBits(), held->width(), held->height(), held->bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied, [](void* info) { delete static_cast<VideoFrame*>(info); }, held);
    {
        std::lock_guard lock(m_mutex);
        m_latest = image;
    }
    announce();
}

void MixerPreview::announce()
{
    if (!m_signalWaiting.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_signalWaiting = false;
                emit frameAvailable();
            },
            Qt::QueuedConnection);
    }
}

void MixerPreview::mixerAudio(int, const float*, std::size_t, double)
{
}

} // namespace olvo
