/*
 * Lies over the video, turns mouse and trackpad events into canvas gestures, and draws the
 * selection outline, its handles and the snap guides. A press is classified once by hit testing,
 * and that result steers the moves and the release until the press ends. Trackpad gestures take a
 * separate path, gated by a touch state that exists only if they began over the selected item.
 * Event points are shifted into canvas space before use, and painting shifts the same way. The
 * layer edits nothing itself: it calls the gesture object and repaints when the store reports a
 * change.
 */
#include "editor/player/CanvasInteractionLayer.h"

#include "document/EditorStore.h"
#include "editor/player/CanvasGestures.h"

#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace olvo {

namespace {

constexpr double kOutlineWidth = 1.5;
constexpr double kOutlineRadius = 4;
constexpr double kOutlineOpacity = 0.9;
constexpr double kHandleShadowOpacity = 0.4;
constexpr double kGuideThickness = 1.5;

// The system yellow of the guide lines.
QColor guideYellow()
{
    return QColor(255, 204, 0);
}

// The four corners of a box of `size` in its own space: top-leading,
// top-trailing, bottom-leading, bottom-trailing.
std::array<QPointF, 4> corners(const QSizeF& size)
{
    const double w = size.width() / 2;
    const double h = size.height() / 2;
    return {QPointF(-w, -h), QPointF(w, -h), QPointF(-w, h), QPointF(w, h)};
}

} // namespace

CanvasInteractionLayer::CanvasInteractionLayer(EditorStore& store, LiveTransformOverrides* overrides, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_gestures(new CanvasGestures(store, overrides, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // Moves must arrive with no button held too, or the crosshair over a handle would never show.
    setMouseTracking(true);
    // Nothing drawn for the selection is cached; its box is read from the store in each paint, so
    // a change there needs only a repaint.
    const auto repaint = [this] { update(); };
    connect(&m_store, &EditorStore::projectChanged, this, repaint);
    connect(&m_store, &EditorStore::selectionChanged, this, repaint);
    connect(&m_store, &EditorStore::playheadChanged, this, repaint);
    connect(m_gestures, &CanvasGestures::activeGuidesChanged, this, &CanvasInteractionLayer::fadeGuides);
    m_guideFade = new QVariantAnimation(this);
    m_guideFade->setStartValue(0.0);
    m_guideFade->setEndValue(1.0);
    m_guideFade->setDuration(guideFadeMs);
    m_guideFade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_guideFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fadeProgress = value.toDouble();
        update();
    });
}

CanvasInteractionLayer::~CanvasInteractionLayer() = default;

// Sets the frame size for the gestures and places the widget, which covers `reach` or, if that is
// empty, the rectangle grown by the overhang so that handles at its border stay visible and
// clickable. A rectangle starting at 100.5 in a widget starting at 80 gives an origin of 20.5;
// that fraction keeps the canvas aligned with the video although widgets sit on whole points.
void CanvasInteractionLayer::setVideoRect(const QRectF& rect, const QRect& reach)
{
    m_gestures->setFrameSize(rect.size());
    const QRect bounds = reach.isEmpty() ? rect.adjusted(-overhang, -overhang, overhang, overhang).toAlignedRect()
                                         : reach;
    // Whole points for the widget; the canvas keeps the rectangle's exact corner.
    m_origin = rect.topLeft() - QPointF(bounds.topLeft());
    setGeometry(bounds);
    update();
}

QSizeF CanvasInteractionLayer::frameSize() const
{
    return m_gestures->frameSize();
}

CanvasGeometry CanvasInteractionLayer::geometry() const
{
    return m_gestures->geometry();
}

QPointF CanvasInteractionLayer::toCanvas(const QPointF& widgetPoint) const
{
    // The origin is the canvas corner inside the widget, so points in the overhang above or left
    // of the video become negative.
    return widgetPoint - m_origin;
}

QPointF CanvasInteractionLayer::toWidget(const QPointF& canvasPoint) const
{
    return canvasPoint + m_origin;
}

// ---- Hit testing ------------------------------------------------------------------

bool CanvasInteractionLayer::onHandle(const CanvasBox& box, const QPointF& canvasPoint) const
{
    bool invertible = false;
    // In the box's unturned space the corners form an upright rectangle, so the test stays a plain
    // comparison for a turned item. Each hit square is centred on its corner and so reaches
    // outside the box as well.
    const QPointF local = box.toCanvas().inverted(&invertible).map(canvasPoint);
    if (!invertible)
        return false;
    for (const QPointF& corner : corners(box.size))
        if (std::abs(local.x() - corner.x()) <= handleHitSide / 2
            && std::abs(local.y() - corner.y()) <= handleHitSide / 2)
            return true;
    return false;
}

CanvasInteractionLayer::Press CanvasInteractionLayer::hitTest(const QPointF& canvasPoint) const
{
    const CanvasGeometry geometry = this->geometry();
    Press press;
    press.origin = canvasPoint;
    // Front to back: the selected item's handles (drawn over everything),
    // the texts and stickers in the order they are drawn (later ones in
    // front, the selected one in its place: a sticker dropped on a text is
    // taken by its middle), the selected clip's area, then the canvas.
    const std::optional<CanvasBox> selected = geometry.selectedBox();
    if (selected && onHandle(*selected, canvasPoint)) {
        press.kind = PressKind::handle;
        return press;
    }
    // The selected item is included so that an unselected one drawn in front of it can win the
    // press.
    const QList<CanvasVisibleItem> items = geometry.visibleItems(true);
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (item->box.contains(canvasPoint, CanvasGeometry::minimumHitSide)) {
            if (item->selection == m_store.selection()) {
                press.kind = PressKind::move;
            } else {
                // The item is only remembered here; it is selected on release, and dragging it
                // does nothing until then.
                press.kind = PressKind::item;
                press.item = item->selection;
            }
            return press;
        }
    }
    if (selected && selected->contains(canvasPoint, CanvasGeometry::minimumHitSide)) {
        press.kind = PressKind::move;
        return press;
    }
    const QSizeF frame = frameSize();
    // A press outside the frame that hit nothing keeps the kind `none`, and mousePressEvent() then
    // ignores it so that the parent widget can take it.
    if (QRectF(QPointF(0, 0), frame).contains(canvasPoint))
        press.kind = PressKind::background;
    return press;
}

// ---- Pointer ----------------------------------------------------------------------

void CanvasInteractionLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press while the last one is still open: its release never came (a
    // window that opened mid-click took it, or the desktop took the
    // pointer). That gesture ends where it stands; this press is a new one.
    if (m_press.kind != PressKind::none)
        endPress();
    m_press = hitTest(toCanvas(event->position()));
    if (m_press.kind == PressKind::none)
        event->ignore();
    else
        event->accept();
}

void CanvasInteractionLayer::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toCanvas(event->position());
    if (m_press.kind == PressKind::none) {
        // Hovering: the crosshair over a handle.
        const std::optional<CanvasBox> selected = geometry().selectedBox();
        if (selected && onHandle(*selected, point))
            setCursor(Qt::CrossCursor);
        else
            unsetCursor();
        return;
    }
    // The box is read again for each move, but a handle drag uses only its centre, and only on the
    // first change, while a move uses only its unit extent. The item changing under the pointer
    // therefore does not feed back into the gesture.
    const std::optional<CanvasBox> selected = geometry().selectedBox();
    switch (m_press.kind) {
    case PressKind::handle:
        if (selected) {
            // A handle drag starts with the first move, without a threshold. The flag tells
            // endPress() that there is a gesture to end.
            m_press.started = true;
            m_gestures->handleChanged(m_press.origin, point, *selected);
        }
        break;
    case PressKind::move:
        // The threshold counts only until the move has started; afterwards the pointer may return
        // close to its origin and the item follows it back.
        if (!m_press.started && QLineF(m_press.origin, point).length() < moveThreshold)
            break;
        if (selected) {
            m_press.started = true;
            m_gestures->moveChanged(point - m_press.origin, *selected);
        }
        break;
    default:
        break;
    }
}

void CanvasInteractionLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_press.kind == PressKind::none) {
        event->ignore();
        return;
    }
    // The distance must be measured and the press copied before endPress(), which resets m_press.
    const bool isClick = QLineF(m_press.origin, toCanvas(event->position())).length() <= clickTolerance;
    const Press press = m_press;
    endPress();
    // A click on the selected item or on a handle ends here without effect.
    if (press.kind == PressKind::item && isClick)
        m_gestures->select(press.item);
    else if (press.kind == PressKind::background && isClick)
        m_gestures->backgroundTapped();
}

void CanvasInteractionLayer::endPress()
{
    // The member is cleared before the gesture is ended, so code reached through the gesture's
    // signals finds no open press.
    const Press press = std::exchange(m_press, Press{});
    if (!press.started)
        return;
    // A press that never passed into a gesture has returned above, so an end call always matches a
    // change call.
    if (press.kind == PressKind::move)
        m_gestures->moveEnded();
    else if (press.kind == PressKind::handle)
        m_gestures->handleEnded();
}

// ---- Trackpad gestures ------------------------------------------------------------

bool CanvasInteractionLayer::event(QEvent* event)
{
    // QWidget has no handler of its own for native gestures, so they are picked out here;
    // everything else goes to the base class.
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void CanvasInteractionLayer::nativeGesture(QNativeGestureEvent* event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture: {
        // Pinch and rotation belong to the selected item's area.
        const std::optional<CanvasBox> selected = geometry().selectedBox();
        // Without a touch state the zoom and rotate steps below are dropped until the next gesture
        // begins, so fingers that start beside the item never affect it.
        if (selected && selected->contains(toCanvas(event->position()), CanvasGeometry::minimumHitSide))
            m_touch = Touch{};
        else
            m_touch.reset();
        break;
    }
    case Qt::ZoomNativeGesture:
        if (!m_touch)
            break;
        // Each event carries only its own step, while pinchChanged() wants the whole change: two
        // steps of 0.1 give 1.1 × 1.1 = 1.21.
        m_touch->magnification *= 1 + event->value();
        // Once the pinch runs the threshold no longer applies, otherwise the item would stick when
        // the fingers return towards the starting size.
        if (m_gestures->isPinching() || std::abs(m_touch->magnification - 1) >= pinchThreshold)
            m_gestures->pinchChanged(m_touch->magnification);
        break;
    case Qt::RotateNativeGesture:
        if (!m_touch)
            break;
        // Degrees, clockwise on screen.
        m_touch->turnDegrees += event->value();
        // The turn is summed in degrees and passed on in radians, so 90 becomes π/2. Its threshold
        // is separate from that of the pinch, so a small accidental turn while zooming leaves the
        // rotation alone.
        if (m_gestures->isRotating() || std::abs(m_touch->turnDegrees) >= rotationThresholdDegrees)
            m_gestures->rotateChanged(m_touch->turnDegrees * std::numbers::pi / 180);
        break;
    case Qt::EndNativeGesture:
        // Both can be running at the end of one trackpad gesture, so each is checked.
        if (m_gestures->isPinching())
            m_gestures->pinchEnded();
        if (m_gestures->isRotating())
            m_gestures->rotateEnded();
        m_touch.reset();
        break;
    default:
        break;
    }
    event->accept();
}

// ---- Cancellation -----------------------------------------------------------------

void CanvasInteractionLayer::cancelGestures()
{
    // The press is cleared directly instead of through endPress(), because cancelAll() ends the
    // gesture and, unlike the normal end, also removes the overrides.
    m_press = Press{};
    m_touch.reset();
    if (m_gestures->isAnyRunning())
        m_gestures->cancelAll();
}

void CanvasInteractionLayer::hideEvent(QHideEvent* event)
{
    cancelGestures();
    QWidget::hideEvent(event);
}

// Cancels only if a gesture is running; a press that has not become one stays open, and the next
// press closes it.
void CanvasInteractionLayer::changeEvent(QEvent* event)
{
    // The window lost the pointer and the keyboard mid-gesture: no release
    // will come.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_gestures->isAnyRunning())
        cancelGestures();
    QWidget::changeEvent(event);
}

// ---- Drawing ----------------------------------------------------------------------

void CanvasInteractionLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on everything is painted in canvas coordinates.
    painter.translate(m_origin);
    if (const std::optional<CanvasBox> selected = geometry().selectedBox())
        paintSelection(painter, *selected);
    paintGuides(painter);
}

void CanvasInteractionLayer::paintSelection(QPainter& painter, const CanvasBox& box) const
{
    painter.save();
    // Combining with the existing transform keeps the shift to the canvas origin; replacing it
    // would draw the box relative to the widget's corner.
    painter.setTransform(box.toCanvas(), true);
    const QSizeF size = box.size;
    // The outline, stroked along the inside of the box's border.
    QColor outline(Qt::white);
    outline.setAlphaF(kOutlineOpacity);
    QPen pen(outline, kOutlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen paints half its width on each side of the path. Moving the path in by 0.75 puts the
    // outer edge of the stroke on the box, so a box 100 wide gets a path 98.5 wide, and the radius
    // shrinks from 4 to 3.25 to match.
    const double inset = kOutlineWidth / 2;
    const QRectF border(-size.width() / 2 + inset, -size.height() / 2 + inset,
                        std::max(0.0, size.width() - kOutlineWidth), std::max(0.0, size.height() - kOutlineWidth));
    painter.drawRoundedRect(border, kOutlineRadius - inset, kOutlineRadius - inset);

    painter.setPen(Qt::NoPen);
    const double radius = handleDotSide / 2;
    for (const QPointF& corner : corners(size)) {
        // A soft shadow under each dot.
        for (int ring = 2; ring >= 1; --ring) {
            QColor shadow(Qt::black);
            // The wider ring is painted first and fainter, at 0.4 / 3 ≈ 0.13, then the inner one
            // at 0.2 on top, so the shadow darkens towards the dot.
            shadow.setAlphaF(kHandleShadowOpacity / (ring + 1));
            painter.setBrush(shadow);
            painter.drawEllipse(corner, radius + ring, radius + ring);
        }
        painter.setBrush(Qt::white);
        painter.drawEllipse(corner, radius, radius);
    }
    painter.restore();
}

// Blends between the fade's two ends: from 0.4 to 1 at progress 0.5 gives 0.7. A guide with no
// fade is dark.
double CanvasInteractionLayer::guideOpacity(SnapGuide guide) const
{
    const auto fade = m_guideFades.constFind(guide);
    if (fade == m_guideFades.cend())
        return 0;
    return fade->from + (fade->to - fade->from) * m_fadeProgress;
}

void CanvasInteractionLayer::fadeGuides()
{
    // Every line heads for its new state from wherever its fade stands now.
    QHash<SnapGuide, GuideFade> fades;
    const SnapGuides& lit = m_gestures->activeGuides();
    for (SnapGuide guide : {SnapGuide::centerX, SnapGuide::centerY, SnapGuide::leftEdge, SnapGuide::rightEdge,
                            SnapGuide::topEdge, SnapGuide::bottomEdge}) {
        // This reads the old fades and the old progress, so both must stay untouched until the
        // loop is done. A guide switched off at opacity 0.7 then fades from 0.7 instead of jumping
        // to full first.
        const GuideFade fade{guideOpacity(guide), lit.contains(guide) ? 1.0 : 0.0};
        if (fade.from > 0 || fade.to > 0)
            fades.insert(guide, fade);
    }
    m_guideFades = fades;
    m_fadeProgress = 0;
    // Starting an animation that is already running has no effect, so it is stopped first to make
    // it begin again from 0.
    m_guideFade->stop();
    m_guideFade->start();
    update();
}

void CanvasInteractionLayer::paintGuides(QPainter& painter) const
{
    if (m_guideFades.isEmpty())
        return;
    const double w = frameSize().width();
    const double h = frameSize().height();
    // Lines are centred on their coordinate, so an edge guide lies half inside the frame and half
    // in the overhang.
    const double half = kGuideThickness / 2;
    const auto vertical = [&](double x) { return QRectF(x - half, 0, kGuideThickness, h); };
    const auto horizontal = [&](double y) { return QRectF(0, y - half, w, kGuideThickness); };
    const std::pair<SnapGuide, QRectF> lines[] = {
        {SnapGuide::centerX, vertical(w / 2)},   {SnapGuide::centerY, horizontal(h / 2)},
        {SnapGuide::leftEdge, vertical(0)},      {SnapGuide::rightEdge, vertical(w)},
        {SnapGuide::topEdge, horizontal(0)},     {SnapGuide::bottomEdge, horizontal(h)},
    };
    for (const auto& [guide, line] : lines) {
        QColor color = guideYellow();
        color.setAlphaF(std::clamp(guideOpacity(guide), 0.0, 1.0));
        // Guides that have faded out keep their entry until the next change of guides, so they are
        // skipped here.
        if (color.alpha() > 0)
            painter.fillRect(line, color);
    }
}

} // namespace olvo
