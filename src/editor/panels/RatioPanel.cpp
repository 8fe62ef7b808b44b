#include "editor/panels/RatioPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelFlow.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QPainter>

namespace olvo {

AspectRatioTile::AspectRatioTile(AspectRatio ratio, QWidget* parent)
    : QAbstractButton(parent)
    , m_ratio(ratio)
{
    setText(rawValue(ratio));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(56, 64);
}

QSizeF AspectRatioTile::outline(AspectRatio ratio)
{
    switch (ratio) {
    case AspectRatio::portrait9x16: return {15.75, 28};
    case AspectRatio::square1x1: return {28, 28};
    case AspectRatio::landscape16x9: return {28, 28 / 1.7777777777777777};
    case AspectRatio::portrait4x5: return {22.4, 28};
    case AspectRatio::classic3x4: return {21, 28};
    }
    return {28, 28};
}

QColor AspectRatioTile::contentColour() const
{
    return isChecked() ? Theme::white() : Theme::secondaryText();
}

QSize AspectRatioTile::sizeHint() const
{
    return {56, 64};
}

void AspectRatioTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = studioFont(11, QFont::Medium);
    const int labelHeight = QFontMetrics(font).height();
    // A 32 px frame for the outline and the label under it, 8 px apart,
    // centred together.
    const qreal top = (height() - (32 + 8 + labelHeight)) / 2.0;
    const QSizeF size = outline(m_ratio);
    const QRectF box((width() - size.width()) / 2, top + (32 - size.height()) / 2, size.width(), size.height());
    QPen pen(contentColour(), 1.5);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside its bounds.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    painter.setFont(font);
    painter.drawText(QRectF(0, top + 40, width(), labelHeight), Qt::AlignCenter, text());
}

AspectRatioPanel::AspectRatioPanel(EditorStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    // A row of the five tiles, 12 apart; a pane narrower than the row (the
    // inspector is) wraps the last tiles onto a second row instead of
    // cutting them off.
    auto* row = new PanelFlow(12, this);
    row->setContentsMargins(0, 0, 0, 0);
    for (AspectRatio ratio : allCases<AspectRatio>()) {
        auto* tile = new AspectRatioTile(ratio, this);
        connect(tile, &QAbstractButton::clicked, this, [this, ratio] {
            m_store.setAspectRatio(ratio);
            refresh(); // a click on the current tile must not leave it unchecked
        });
        row->addWidget(tile);
        m_tiles.append(tile);
    }
    connect(&store, &EditorStore::projectChanged, this, &AspectRatioPanel::refresh);
    refresh();
}

void AspectRatioPanel::refresh()
{
    for (AspectRatioTile* tile : m_tiles) {
        tile->setChecked(tile->ratio() == m_store.project().aspectRatio);
        tile->update();
    }
}

} // namespace olvo
