/*
 * Draws a slider whose stops are diamonds and lets the thumb be dragged freely between them. The
 * committed stop lives outside the widget and is read through the binding; the widget itself keeps
 * only a drag fraction and a glide fraction, both from 0 to 1 along the rail apart from the
 * glide's overshoot. A press starts the drag, moves update it, and the release picks the nearest
 * stop, writes it through the binding, starts the glide and reports a changed stop.
 */
#include "editor/panels/DiamondStepSlider.h"

#include "editor/workspace/KeyframeToggle.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace olvo {

namespace {

// A diamond glyph of about `size` px: filled, or outlined.
void drawDiamond(QPainter& painter, QPointF centre, qreal size, const QColor& colour, bool filled)
{
    const QPainterPath path = keyframeDiamond(centre, size * 0.42);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        // The outline grows with the glyph but never gets thinner than 1: size 9 gives 1.125.
        painter.setPen(QPen(colour, std::max(1.0, size / 8)));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(path);
}

} // namespace

DiamondStepSlider::DiamondStepSlider(const QString& title, const QStringList& stops, Binding index,
                                     std::function<void(int)> onCommit, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_stops(stops)
    , m_index(std::move(index))
    , m_onCommit(std::move(onCommit))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(10, 0, 10, 0);
    m_glide = new QVariantAnimation(this);
    m_glide->setDuration(280);
    // OutBack runs past its end value before settling, so the thumb may briefly be drawn beyond
    // its stop.
    m_glide->setEasingCurve(QEasingCurve::OutBack);
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glideFraction = value.toDouble();
        update();
    });
    // Clearing the fraction hands the thumb back to currentFraction, so later changes of the bound
    // index show again.
    connect(m_glide, &QVariantAnimation::finished, this, [this] {
        m_glideFraction.reset();
        update();
    });
}

void DiamondStepSlider::setDescribe(std::function<QString(int)> describe)
{
    m_describe = std::move(describe);
    update();
}

int DiamondStepSlider::index() const
{
    return m_index.get ? m_index.get() : 0;
}

// The index comes from outside and may not fit the stops. Painting, pressing and the header check
// it here before anything is looked up in m_stops.
bool DiamondStepSlider::isDrawable() const
{
    const int i = index();
    return !m_stops.isEmpty() && i >= 0 && i < m_stops.size();
}

int DiamondStepSlider::nearestStop(double fraction, int count)
{
    // One stop or none leaves only 0, and a fraction that is not finite has no meaningful
    // rounding.
    if (count <= 1 || !std::isfinite(fraction))
        return 0;
    // With 6 stops, 0.5 gives 2.5 and so stop 3, while 0.48 gives 2.4 and stop 2.
    const long stop = std::lround(fraction * (count - 1)); // halves away from zero
    return int(std::clamp<long>(stop, 0, count - 1));
}

// A drag in progress wins over the bound index. Otherwise index 4 of 6 stops gives 4 / 5 = 0.8;
// fewer than two stops return 0, which avoids dividing by zero.
double DiamondStepSlider::currentFraction() const
{
    if (m_dragFraction)
        return *m_dragFraction;
    const int n = int(m_stops.size());
    if (n < 2 || !isDrawable())
        return 0;
    return double(index()) / (n - 1);
}

// The result is relative to the track's left edge. The first stop sits kInset from the left and
// the last kInset from the right, on any track wide enough for both insets.
qreal DiamondStepSlider::stopX(int stop, int count, qreal width)
{
    if (count < 2)
        return kInset;
    const qreal length = std::max<qreal>(1, width - 2 * kInset);
    return kInset + length * stop / (count - 1);
}

QString DiamondStepSlider::headerValue() const
{
    if (!isDrawable())
        return {};
    // During a drag this names the stop a release would choose, although nothing has been
    // committed yet.
    const int k = nearestStop(currentFraction(), int(m_stops.size()));
    return m_describe ? m_describe(k) : m_stops[k];
}

int DiamondStepSlider::filledStops() const
{
    if (!isDrawable())
        return 0;
    return nearestStop(currentFraction(), int(m_stops.size())) + 1;
}

QRect DiamondStepSlider::trackRect() const
{
    const QRect area = contentsRect();
    return {area.x(), area.y() + kHeaderHeight + kRowSpacing, area.width(), kTrackHeight};
}

QSize DiamondStepSlider::sizeHint() const
{
    return {240, minimumSizeHint().height()};
}

QSize DiamondStepSlider::minimumSizeHint() const
{
    return {60, kHeaderHeight + kRowSpacing + kTrackHeight + kRowSpacing + kLabelHeight};
}

// The reverse of stopX, for a position in widget coordinates. The length is at least 1, so a very
// narrow track cannot cause a division by zero, and positions beyond the rail clamp to its ends.
double DiamondStepSlider::fractionAt(qreal x) const
{
    const QRect track = trackRect();
    const qreal length = std::max<qreal>(1, track.width() - 2 * kInset);
    return std::clamp((x - track.x() - kInset) / length, 0.0, 1.0);
}

void DiamondStepSlider::paintEvent(QPaintEvent*)
{
    if (!isDrawable())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = contentsRect();
    const int n = int(m_stops.size());

    // Header: the title, and the stop the thumb is on.
    const QRect header(area.x(), area.y(), area.width(), kHeaderHeight);
    painter.setFont(studioFont(11, QFont::Medium));
    painter.setPen(Theme::white());
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.setFont(studioMonospacedDigitFont(11, QFont::DemiBold));
    painter.setPen(Theme::accent());
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, headerValue());

    // Track: rail, progress, one diamond per stop, the thumb.
    const QRect track = trackRect();
    const qreal cy = track.y() + track.height() / 2.0;
    const qreal length = std::max<qreal>(1, track.width() - 2 * kInset);
    const double f = currentFraction();
    // During a glide the two differ: f is already at the new stop, so the header and diamonds
    // change at once, while the thumb and the progress bar follow the animation.
    const double thumb = m_glideFraction.value_or(f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Theme::white(), 0.14));
    painter.drawRoundedRect(QRectF(track.x() + kInset, cy - 1.5, length, 3), 1.5, 1.5);
    painter.setBrush(Theme::accent());
    painter.drawRoundedRect(QRectF(track.x() + kInset, cy - 1.5, thumb * length, 3), 1.5, 1.5);
    const int nearest = nearestStop(f, n);
    for (int i = 0; i < n; ++i) {
        const QPointF at(track.x() + stopX(i, n, track.width()), cy);
        const bool filled = i <= nearest;
        drawDiamond(painter, at, 9, filled ? Theme::accent() : Theme::secondaryText(), filled);
    }
    const QPointF thumbAt(track.x() + kInset + thumb * length, cy);
    drawDiamond(painter, thumbAt + QPointF(0, 1), 18, withAlpha(Theme::black(), 0.4), true);
    drawDiamond(painter, thumbAt, 18, Theme::white(), true);

    // Labels: every stop's own name, the committed one bright.
    const int labelTop = track.bottom() + 1 + kRowSpacing;
    // Read from the binding, not from the drag, so the bright label stays on the old stop until
    // the release.
    const int committed = index();
    for (int i = 0; i < n; ++i) {
        const bool current = i == committed;
        painter.setFont(studioFont(9, current ? QFont::DemiBold : QFont::Normal));
        painter.setPen(current ? Theme::white() : Theme::secondaryText());
        const qreal x = track.x() + stopX(i, n, track.width());
        // Measured after the font is set, because the current label is heavier and so usually
        // wider. The label is centred on its diamond with 1 px to spare on each side.
        const int width = painter.fontMetrics().horizontalAdvance(m_stops[i]);
        painter.drawText(QRectF(x - width / 2.0 - 1, labelTop, width + 2, kLabelHeight), Qt::AlignCenter, m_stops[i]);
    }
}

void DiamondStepSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isDrawable() || !trackRect().contains(event->position().toPoint())) {
        // An ignored press goes on to the parent widget, so clicks beside the track are not
        // swallowed.
        event->ignore();
        return;
    }
    m_dragging = true;
    // Stopping an animation early does not emit finished, so the glide fraction has to be cleared
    // here, or the thumb would stay there instead of following the pointer.
    m_glide->stop();
    m_glideFraction.reset();
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void DiamondStepSlider::mouseMoveEvent(QMouseEvent* event)
{
    // A drag goes on when the pointer leaves the track, as Qt keeps sending moves to the pressed
    // widget; fractionAt clamps them.
    if (!m_dragging)
        return;
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void DiamondStepSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const double released = fractionAt(event->position().x());
    const int n = int(m_stops.size());
    const int k = nearestStop(released, n);
    // Must be read before the setter runs, since the binding may return the new stop afterwards
    // and the change would go unnoticed.
    const int old = index();
    // From here on currentFraction follows the bound index again, which the setter below moves to
    // the new stop.
    m_dragFraction.reset();
    if (m_index.set)
        m_index.set(k);
    // The thumb glides from the pointer onto its stop.
    m_glide->setStartValue(released);
    // Stop 2 of 6 ends at 2 / 5 = 0.4. With fewer than two stops the division is skipped.
    m_glide->setEndValue(n < 2 ? 0.0 : double(k) / (n - 1));
    m_glide->start();
    update();
    // Comes after the setter, so the callback already sees the new index. Releasing on the old
    // stop only glides back and commits nothing.
    if (k != old && m_onCommit)
        m_onCommit(k);
}

} // namespace olvo
