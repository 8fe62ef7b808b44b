#pragma once

#include "streaming/moments/Moment.h"

#include <QAbstractButton>
#include <QImage>
#include <QPoint>
#include <QUrl>

#include <optional>

class QMenu;
template <typename T>
class QFutureWatcher;

namespace olvo {

// One moment of the live session in the library's Moments grid: a frame of
// the session recording at the moment's time (once the stream has finished),
// the time badge and the origin. A click opens the moment; a double click
// opens it once. It can be dragged onto the timeline as its drag payload.
class MomentCard : public QAbstractButton {
    Q_OBJECT

public:
    MomentCard(const Moment& moment, const std::optional<QUrl>& recording, bool isCurrent, QWidget* parent = nullptr);

    const Moment& moment() const { return m_moment; }
    const std::optional<QUrl>& recording() const { return m_recording; }
    // A new recording fetches the frame again.
    void setRecording(const std::optional<QUrl>& recording);
    // Seconds of the recording before the stream went live: the moment's
    // frame lies this much later in the file.
    double recordingOffset() const { return m_recordingOffset; }
    void setRecordingOffset(double offset);
    bool isCurrent() const { return m_isCurrent; }
    void setCurrent(bool isCurrent);
    const QImage& thumbnail() const { return m_thumbnail; }

    // The text the picture area shows while there is neither a picture nor
    // a recording.
    static QString waitingText();
    // The colour of an origin's dot.
    static QColor originColor(Moment::Origin origin);

    // The context menu: "Open", "Add to Timeline", "Remove".
    QMenu* makeContextMenu(QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightAtWidth(width); }
    static int heightAtWidth(int width);
    QSize sizeHint() const override;

signals:
    void openRequested(const olvo::Moment& moment);
    void addToTimelineRequested(const olvo::Moment& moment);
    void removeRequested(const olvo::Moment& moment);
    // The thumbnail task ended (with or without a picture).
    void thumbnailLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadThumbnail();
    void startDrag();
    QPixmap dragImage() const;

    Moment m_moment;
    std::optional<QUrl> m_recording;
    double m_recordingOffset = 0;
    bool m_isCurrent = false;
    QImage m_thumbnail;
    QFutureWatcher<QImage>* m_watcher = nullptr;
    QPoint m_pressPosition;
};

} // namespace olvo
