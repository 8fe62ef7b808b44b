#pragma once

#include "document/VideoClip.h"

#include <QAbstractButton>
#include <QImage>

template <typename T>
class QFutureWatcher;

namespace olvo {

// One main-track clip in the library's media list: its thumbnail, its start
// on the timeline and its length. A click runs the list's select action.
class ClipRow : public QAbstractButton {
    Q_OBJECT

public:
    ClipRow(const VideoClip& clip, bool isSelected, QWidget* parent = nullptr);

    const VideoClip& clip() const { return m_clip; }
    void setClip(const VideoClip& clip);
    bool isSelectedRow() const { return m_selected; }
    void setSelectedRow(bool selected);
    const QImage& thumbnail() const { return m_thumbnail; }

    // "01:15" for a clip starting at 75.4 s.
    QString startText() const;
    // "10.0s", "0.5s": always one decimal.
    QString durationText() const;

    QSize sizeHint() const override;

signals:
    // The thumbnail arrived (a null image when none could be made).
    void thumbnailLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VideoClip m_clip;
    bool m_selected = false;
    QImage m_thumbnail;
    QFutureWatcher<QImage>* m_watcher = nullptr;
};

} // namespace olvo
