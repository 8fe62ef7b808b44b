#include "editor/player/PlayerView.h"

#include "platform/media/MediaPlayer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace olvo {

PlayerView::PlayerView(MediaPlayer* player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_player)
        connect(m_player, &MediaPlayer::frameChanged, this, qOverload<>(&QWidget::update));
}

QRectF PlayerView::pictureRect() const
{
    if (!m_player)
        return {};
    const QSize frame = m_player->currentFrame().size();
    if (frame.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(frame).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

QSize PlayerView::pixelSize() const
{
    const double ratio = devicePixelRatioF();
    return {int(std::lround(width() * ratio)), int(std::lround(height() * ratio))};
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit pixelSizeChanged(pixelSize());
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black wherever the picture does not reach (letterbox bars, corners).
    painter.fillRect(rect(), Qt::black);
    if (!m_player)
        return;
    const VideoFrame frame = m_player->currentFrame();
    if (frame.isNull())
        return;
    // The frame's own pixels, wrapped without a copy while `frame` holds them.
    const QImage image(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.drawImage(pictureRect(), image);
}

} // namespace olvo
