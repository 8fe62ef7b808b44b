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
