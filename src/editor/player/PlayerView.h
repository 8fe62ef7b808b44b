#pragma once

#include "platform/media/MediaPlayer.h"

#include <QPointer>
#include <QWidget>

namespace olvo {

// The preview picture: the newest frame the player shows, drawn whole and
// centred in the view on black (letterboxed when its shape differs), inside
// a rounded rectangle with 6 pt corners. Frames are drawn straight from the
// player's buffer, never copied. Without a player the view stays black.
// Tells its size in device pixels as it changes, so that the preview can
// compose its frames at the size they are shown at.
class PlayerView : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 6;

    explicit PlayerView(MediaPlayer* player, QWidget* parent = nullptr);

    MediaPlayer* player() const { return m_player; }
    // Where the current frame is drawn; empty before the first frame.
    QRectF pictureRect() const;
    // The view's size in device pixels.
    QSize pixelSize() const;

signals:
    void pixelSizeChanged(QSize devicePixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<MediaPlayer> m_player;
};

} // namespace olvo
