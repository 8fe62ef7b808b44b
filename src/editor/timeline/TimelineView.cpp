#include "editor/timeline/TimelineView.h"

#include "document/EditorStore.h"
#include "editor/timeline/FilmStripFrames.h"
#include "editor/timeline/TimelinePainter.h"
#include "engine/Theme.h"
#include "studio/PreviewPlayer.h"

#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

constexpr double kDefaultRefreshRate = 60;

// A scroll position or extent as the scroll bars count it; out-of-range
// and not-a-number values never reach the conversion.
int scrollInt(double value)
{
    if (!(value > 0))
        return 0;
    return int(std::min(value, TimelineGeometry::kWidestContent));
}

} // namespace

TimelineView::TimelineView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_frames(std::make_unique<FilmStripFrames>())
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Theme::black());
    palette.setColor(QPalette::Base, Theme::black());
    viewport()->setPalette(palette);

    m_followTimer = new QTimer(this);
    m_followTimer->setTimerType(Qt::PreciseTimer);
    connect(m_followTimer, &QTimer::timeout, this, &TimelineView::followTick);
    connect(m_frames.get(), &FilmStripFrames::frameArrived, this, [this] { viewport()->update(); });
    m_gestures.setHooks(gestureHooks());
    updateScrollRanges();
}

TimelineView::~TimelineView() = default;

TimelineGestures::Hooks TimelineView::gestureHooks()
{
    TimelineGestures::Hooks hooks;
    hooks.scrub = [this](double seconds, bool final) { scrub(seconds, final); };
    hooks.playheadTime = [this] { return m_playhead.playheadTime(); };
    hooks.settle = [this] { m_playhead.settle(); };
    hooks.sizeChanged = [this] { updateScrollRanges(); };
    hooks.redraw = [this] { viewport()->update(); };
    return hooks;
}

void TimelineView::setStore(EditorStore* store)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        m_storeConnections = {
            connect(store, &EditorStore::playheadChanged, this, &TimelineView::onPlayheadWatch),
            connect(store, &EditorStore::isPlayingChanged, this, &TimelineView::onPlayheadWatch),
            connect(store, &EditorStore::revisionChanged, this, &TimelineView::onContentWatch),
            connect(store, &EditorStore::selectionChanged, this, &TimelineView::onContentWatch),
            connect(store, &EditorStore::multiSelectionChanged, this, &TimelineView::onContentWatch),
            connect(store, &EditorStore::zoomChanged, this, &TimelineView::onContentWatch),
        };
        // The line starts where the store's playhead stands, following a
        // playback that already runs.
        onPlayheadWatch();
    } else {
        setFollowing(false);
    }
    onContentWatch();
}

void TimelineView::setPlayer(PreviewPlayer* player)
{
    m_player = player;
}

void TimelineView::setThumbnailCache(ThumbnailCache* cache)
{
    m_frames->setCache(cache);
}

void TimelineView::setClock(TimelinePlayhead::Clock clock)
{
    m_frames->setClock(clock);
    m_playhead.setClock(std::move(clock));
}

bool TimelineView::isFollowing() const
{
    return m_followTimer->isActive();
}

// ---- Geometry and scrolling ----------------------------------------------------

QSizeF TimelineView::documentSize() const
{
    const TimelineGeometry content(m_store, m_gestures.draggingLaneKind(), 0);
    const QSize port = viewport()->size();
    return {std::max(content.contentWidth(), double(port.width())),
            std::max(content.contentHeight(), double(port.height()))};
}

TimelineGeometry TimelineView::timelineGeometry() const
{
    return m_gestures.geometry(m_store, documentSize().width());
}

QRectF TimelineView::visibleContentRect() const
{
    return QRectF(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSizeF(viewport()->size()));
}

QPointF TimelineView::toViewport(QPointF contentPoint) const
{
    return contentPoint - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF TimelineView::toContent(QPointF viewportPoint) const
{
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TimelineView::scrollContentTo(QPointF origin)
{
    horizontalScrollBar()->setValue(scrollInt(origin.x()));
    verticalScrollBar()->setValue(scrollInt(origin.y()));
}

void TimelineView::updateScrollRanges()
{
    const QSizeF document = documentSize();
    const QSize port = viewport()->size();
    horizontalScrollBar()->setPageStep(port.width());
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, scrollInt(document.width() - port.width()));
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, scrollInt(document.height() - port.height()));
    viewport()->update();
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

void TimelineView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// ---- Watches of the store -------------------------------------------------------

void TimelineView::onPlayheadWatch()
{
    if (!m_store)
        return;
    setFollowing(m_store->isPlaying());
    if (!isFollowing() && !m_gestures.isScrubbing() && !m_playhead.isSettling())
        setPlayheadLine(m_store->playhead());
}

void TimelineView::onContentWatch()
{
    updateScrollRanges();
    const QUuid shown = m_store ? m_store->project().id : QUuid();
    if (shown != m_shownProject) {
        m_shownProject = shown;
        scrollContentTo({0, 0});
        // Its media may be where another project's was missing.
        m_frames->forgetFailures();
    }
    viewport()->update();
}

// ---- Playhead line, scrub and follow ---------------------------------------------

void TimelineView::invalidatePlayheadStrip(double seconds)
{
    const double x = toViewport(QPointF(timelineGeometry().xForTime(seconds), 0)).x();
    const double half = TimelineGeometry::kPlayheadStripWidth / 2;
    if (!std::isfinite(x) || x + half < 0 || x - half > viewport()->width())
        return;
    viewport()->update(QRect(int(std::floor(x - half)), 0, int(TimelineGeometry::kPlayheadStripWidth) + 1,
                             viewport()->height()));
}

void TimelineView::setPlayheadLine(double seconds)
{
    const double old = m_playhead.playheadTime();
    if (!m_playhead.setPlayheadTime(seconds))
        return;
    invalidatePlayheadStrip(old);
    invalidatePlayheadStrip(seconds);
}

void TimelineView::scrub(double seconds, bool final)
{
    if (!m_store)
        return;
    const double old = m_playhead.playheadTime();
    const TimelinePlayhead::ScrubStep step = m_playhead.scrub(seconds, m_store->project().duration(), final);
    if (old != step.time) {
        invalidatePlayheadStrip(old);
        invalidatePlayheadStrip(step.time);
    }
    emit scrubbed(step.time);
    if (step.publish && m_store)
        m_store->setPlayhead(step.time);
}

void TimelineView::setFollowing(bool following)
{
    if (following) {
        if (m_followTimer->isActive())
            return;
        const QScreen* shown = screen();
        const double rate = shown && shown->refreshRate() > 1 ? shown->refreshRate() : kDefaultRefreshRate;
        m_followTimer->start(std::max(1, int(std::lround(1000.0 / rate))));
        return;
    }
    if (!m_followTimer->isActive())
        return;
    m_followTimer->stop();
    if (m_store)
        setPlayheadLine(m_store->playhead());
}

void TimelineView::followTick()
{
    if (!m_player || !m_gestures.isIdle() || m_playhead.isSettling())
        return;
    const double time = m_player->currentTime();
    if (!std::isfinite(time))
        return;
    setPlayheadLine(time);
    const QRectF visible = visibleContentRect();
    const double x = timelineGeometry().xForTime(time);
    if (const std::optional<double> left = TimelinePlayhead::followScroll(x, visible.left(), visible.right()))
        horizontalScrollBar()->setValue(scrollInt(*left));
}

// ---- Zoom ---------------------------------------------------------------------------

void TimelineView::applyZoom(double proposed)
{
    if (!m_store)
        return;
    m_store->setZoom(m_store->zoomToFit(proposed, viewport()->width()));
    updateScrollRanges();
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    if (!m_store || !event->modifiers().testFlag(Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Touchpads report points; a wheel reports eighths of a degree, taken
    // here in degrees (15 per notch).
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 8.0;
    applyZoom(TimelinePlayhead::wheelZoom(delta, m_store->zoom()));
    event->accept();
}

bool TimelineView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && m_store) {
            applyZoom(TimelinePlayhead::pinchZoom(gesture->value(), m_store->zoom()));
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Pointer ------------------------------------------------------------------------

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF point = toContent(event->position());
    if (event->button() == Qt::LeftButton) {
        m_gestures.press(m_store, point, event->modifiers(), documentSize().width());
        event->accept();
    } else if (event->button() == Qt::RightButton) {
        showContextMenu(point, event->globalPosition().toPoint());
        event->accept();
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toContent(event->position());
    if (event->buttons().testFlag(Qt::LeftButton))
        m_gestures.drag(m_store, point, documentSize().width());
    else
        updateHoverCursor(point);
    event->accept();
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_gestures.release(m_store, toContent(event->position()), documentSize().width());
    event->accept();
}

void TimelineView::updateHoverCursor(QPointF contentPoint)
{
    const bool resize = m_gestures.showsResizeCursor(m_store, contentPoint, documentSize().width());
    if (resize == m_hoverResize)
        return;
    m_hoverResize = resize;
    viewport()->setCursor(resize ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TimelineView::showContextMenu(QPointF contentPoint, const QPoint& globalPos)
{
    const std::optional<TimelineGestures::ContextMenu> plan =
        m_gestures.contextMenu(m_store, contentPoint, documentSize().width());
    if (!plan)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto run = [this](void (EditorStore::*operation)()) {
        return [this, operation] {
            if (m_store)
                (m_store.data()->*operation)();
            viewport()->update();
        };
    };
    menu->addAction(QStringLiteral("Split at Playhead"), this, run(&EditorStore::splitAtPlayhead));
    menu->addAction(QStringLiteral("Duplicate"), this, run(&EditorStore::duplicateSelection));
    menu->addSeparator();
    menu->addAction(plan->deleteTitle, this, run(&EditorStore::deleteSelection));
    menu->popup(globalPos);
}

// ---- Painting -----------------------------------------------------------------------

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QRectF visible = visibleContentRect();
    painter.translate(-visible.topLeft());
    const TimelineGeometry geo = timelineGeometry();
    TimelinePainter::Scene scene;
    scene.store = m_store;
    scene.geometry = &geo;
    scene.visible = visible;
    scene.boundsHeight = documentSize().height();
    scene.playheadTime = m_playhead.playheadTime();
    scene.snapLineTime = m_gestures.snapLineTime();
    scene.frames = m_frames.get();
    TimelinePainter(painter, scene).paint();
}

} // namespace olvo
