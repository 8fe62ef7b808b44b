#pragma once

#include "document/AspectRatio.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace olvo {

class EditorStore;

// One ratio's tile: the outline of the shape (its longer side 28 px) over
// the ratio's label, white when it is the project's ratio and in the
// secondary colour otherwise, in a 56 × 64 px frame that takes the click.
class AspectRatioTile : public QAbstractButton {
    Q_OBJECT

public:
    AspectRatioTile(AspectRatio ratio, QWidget* parent = nullptr);

    AspectRatio ratio() const { return m_ratio; }
    // The outline's width and height.
    static QSizeF outline(AspectRatio ratio);
    QColor contentColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AspectRatio m_ratio;
};

// A row of five tiles, one per aspect ratio in case order; a click sets the
// project's ratio (one undo step, even for the current ratio) and the render
// size with its long edge kept.
class AspectRatioPanel : public QWidget {
    Q_OBJECT

public:
    explicit AspectRatioPanel(EditorStore& store, QWidget* parent = nullptr);

    const QList<AspectRatioTile*>& tiles() const { return m_tiles; }

private:
    void refresh();

    EditorStore& m_store;
    QList<AspectRatioTile*> m_tiles;
};

} // namespace olvo
