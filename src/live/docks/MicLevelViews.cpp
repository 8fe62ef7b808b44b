/*
 * Shows the microphone level as a bar and as a filling symbol, both driven by the meter's change
 * signal. On a change the view works out its target and eases the shown value towards it, and
 * painting reads just that shown value. The two treat mute differently: the bar makes it part of
 * the target width, the icon swaps its symbol while painting.
 */
#include "live/docks/MicLevelViews.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"
#include "streaming/session/AudioLevelMeter.h"
#include "streaming/session/MicLevel.h"
#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

namespace {

constexpr int easeMs = 80;

void setUpEase(QVariantAnimation& ease, double& shown, QWidget* view)
{
    ease.setDuration(easeMs);
    ease.setEasingCurve(QEasingCurve::OutCubic);
    // The lambda writes to the view's own member through a reference; with the view as context,
    // the connection ends along with it.
    QObject::connect(&ease, &QVariantAnimation::valueChanged, view, [&shown, view](const QVariant& value) {
        shown = value.toDouble();
        view->update();
    });
}

// Eases from what is shown to `target`; jumps when the view is not shown.
void easeTo(QVariantAnimation& ease, double& shown, double target, QWidget* view)
{
    ease.stop();
    // qFuzzyCompare cannot match a value against 0, so both sides are moved up by 1.
    if (!view->isVisible() || qFuzzyCompare(shown + 1, target + 1)) {
        shown = target;
        view->update();
        return;
    }
    // Starting from the shown value lets a change in the middle of an ease go on from there
    // without a jump.
    ease.setStartValue(shown);
    ease.setEndValue(target);
    ease.start();
}

} // namespace

MicLevelBar::MicLevelBar(live::AudioLevelMeter& meter, QWidget* parent)
    : QWidget(parent)
    , m_meter(meter)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    setUpEase(m_ease, m_shown, this);
    connect(&m_meter, &live::AudioLevelMeter::levelChanged, this, &MicLevelBar::follow);
    // The first value is set directly, as the meter signals changes alone.
    m_shown = targetFillWidth();
}

void MicLevelBar::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    follow();
}

double MicLevelBar::targetFillWidth() const
{
    return MicLevel::barFillWidth(width(), m_meter.level(), m_muted);
}

double MicLevelBar::shownFillWidth() const
{
    return m_shown;
}

void MicLevelBar::follow()
{
    easeTo(m_ease, m_shown, targetFillWidth(), this);
}

void MicLevelBar::resizeEvent(QResizeEvent*)
{
    // The fill is in pixels, so a running ease would head for the width that belonged to the old
    // size.
    m_ease.stop();
    m_shown = targetFillWidth();
}

void MicLevelBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, dockFaded(Qt::white, 0.12));
    if (m_shown <= 0)
        return;
    // A fill narrower than the capsule's ends gets a smaller radius: at height 4 the radius is 2,
    // but a fill 1 wide uses 0.5.
    const double fillRadius = std::min(radius, m_shown / 2);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, m_shown, height()), fillRadius, radius);
    painter.fillPath(fill, Theme::green());
}

MicLevelIcon::MicLevelIcon(live::AudioLevelMeter& meter, qreal points, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_meter(meter)
    , m_points(points)
    , m_tint(tint)
{
    const int edge = dockSymbolPixels(points);
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUpEase(m_ease, m_shown, this);
    connect(&m_meter, &live::AudioLevelMeter::levelChanged, this, &MicLevelIcon::follow);
    m_shown = targetFill();
}

void MicLevelIcon::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    // The target does not depend on mute, so the fill keeps following the level unseen and is
    // current when the sound is back on.
    update();
}

double MicLevelIcon::targetFill() const
{
    return MicLevel::fillFraction(m_meter.level());
}

void MicLevelIcon::follow()
{
    easeTo(m_ease, m_shown, targetFill(), this);
}

void MicLevelIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area(rect());
    if (m_muted) {
        paintDockSymbol(painter, area, QStringLiteral("mic.slash.fill"), m_points, Theme::accent());
        return;
    }
    paintDockSymbol(painter, area, QStringLiteral("mic"), m_points, Theme::white());
    if (m_shown <= 0)
        return;
    // The filled symbol, masked to the lower part.
    const double filled = area.height() * std::min(1.0, m_shown);
    // With an edge of 20 and a fill of 0.25, the clip starts at 15 and is 5 high. It is set after
    // the outline is drawn, which has to stay whole.
    painter.setClipRect(QRectF(area.left(), area.bottom() - filled, area.width(), filled));
    paintDockSymbol(painter, area, QStringLiteral("mic.fill"), m_points, m_tint);
}

} // namespace olvo
