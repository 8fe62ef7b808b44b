#pragma once

#include "streaming/control/StreamDestination.h"
#include "streaming/scenes/LiveSource.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace olvo {

// The tinted tile of the docks (see paintIconTile) as a widget of `size`
// points square: a symbol glyph, or a glyph widget of the caller's centred
// on it.
class IconTile : public QWidget {
    Q_OBJECT

public:
    IconTile(const QColor& tint, int size, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    // The symbol drawn at `points` in the tile's glyph colour.
    void setSymbol(const QString& symbol, qreal points);
    const QString& symbol() const { return m_symbol; }
    // A widget centred on the tile, drawn over it (it draws its own colours).
    void setGlyph(QWidget* glyph);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor m_tint;
    bool m_active = true;
    QString m_symbol;
    qreal m_points = 0;
    QWidget* m_glyph = nullptr;
};

// A streaming platform's logo tile as a widget.
class PlatformTile : public QWidget {
    Q_OBJECT

public:
    PlatformTile(StreamDestination::Platform platform, int size, bool isActive, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StreamDestination::Platform m_platform;
    bool m_active;
};

// The symbol and tint of a source kind's tile (colour sources draw a swatch).
struct SourceKindLook {
    QString symbol;
    QColor tint;
};
SourceKindLook sourceKindLook(LiveSource::Kind kind);

// Draws a source's icon into `rect`: a colour swatch for colour sources (the
// source's colour, a 1-point white edge at 25 % inside), else the kind's
// tile, dimmed unless the source shows in the horizontal format or is
// marked shown in the vertical one.
void paintSourceIcon(QPainter& painter, const QRectF& rect, const LiveSource& source);

class SourceIcon : public QWidget {
    Q_OBJECT

public:
    SourceIcon(const LiveSource& source, int size, QWidget* parent = nullptr);

    const LiveSource& source() const { return m_source; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiveSource m_source;
};

} // namespace olvo
