#include "editor/player/SnapToggleButton.h"

#include "document/EditorStore.h"
#include "editor/player/PlayerGlyphs.h"

#include <QPainter>

namespace olvo {

namespace {

constexpr double kGlyphSize = 20;
constexpr double kOffOpacity = 0.5;
constexpr double kShadowOpacity = 0.5;

} // namespace

SnapToggleButton::SnapToggleButton(EditorStore& store, QWidget* parent)
    : QAbstractButton(parent)
    , m_store(store)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [this] { m_store.setCanvasSnappingEnabled(!isOn()); });
    connect(&m_store, &EditorStore::canvasSnappingEnabledChanged, this, &SnapToggleButton::follow);
    follow();
}

bool SnapToggleButton::isOn() const
{
    return m_store.canvasSnappingEnabled();
}

QSize SnapToggleButton::sizeHint() const
{
    return {side, side};
}

void SnapToggleButton::follow()
{
    setAccessibleName(isOn() ? QStringLiteral("Snap to center and edges: on")
                             : QStringLiteral("Snap to center and edges: off"));
    update();
}

void SnapToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool on = isOn();
    const PlayerGlyph glyph = on ? PlayerGlyph::alignCenterFill : PlayerGlyph::alignCenter;
    // A soft dark halo keeps the symbol readable over a bright picture.
    QColor shadow(Qt::black);
    shadow.setAlphaF(kShadowOpacity / 3);
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        drawPlayerGlyph(painter, glyph, QRectF(rect()).translated(offset), kGlyphSize, shadow);
    QColor color(Qt::white);
    color.setAlphaF(on ? 1.0 : kOffOpacity);
    drawPlayerGlyph(painter, glyph, rect(), kGlyphSize, color);
}

} // namespace olvo
