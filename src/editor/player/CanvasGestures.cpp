/*
 * Turns the running total of a pointer or trackpad gesture into edits of the selected item's
 * transform. The first change of a gesture saves the current value and takes an undo checkpoint;
 * each change then computes a fresh value from that saved start, writes it to the override table
 * if a video clip is selected, and applies it to the project as a live edit. The matching end call
 * must follow, since the saved start is also what marks the gesture as running. Several gestures
 * can run at once and share the set of overridden clips.
 */
#include "editor/player/CanvasGestures.h"

#include "document/EditorStore.h"
#include "document/ItemLookup.h"
#include "engine/LiveTransformOverrides.h"

#include <QLineF>

#include <algorithm>

namespace olvo {

namespace {

double clampScale(double scale)
{
    return std::clamp(scale, CanvasGestures::minimumScale, CanvasGestures::maximumScale);
}

} // namespace

// The override table is held by reference, so a table passed in must outlive this object; null
// selects the shared one.
CanvasGestures::CanvasGestures(EditorStore& store, LiveTransformOverrides* overrides, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_overrides(overrides ? *overrides : LiveTransformOverrides::shared())
{
}

// ---- Clicks -----------------------------------------------------------------

void CanvasGestures::select(const Selection& selection)
{
    m_store.setMultiSelection({});
    m_store.setSelection(selection);
}

// Drops only a selected text or sticker; with any other selection a click on the background
// changes nothing.
void CanvasGestures::backgroundTapped()
{
    const Selection::Kind kind = m_store.selection().kind();
    if (kind != Selection::Kind::text && kind != Selection::Kind::sticker)
        return;
    m_store.setMultiSelection({});
    m_store.setSelection(Selection());
}

// ---- Current values -----------------------------------------------------------

template <typename T>
T CanvasGestures::currentValue(Animated<T> Transform::*property, T fallback) const
{
    // The fallback also covers an item that has a transform but no start, because its item time
    // cannot be computed.
    const std::optional<Transform> transform = m_store.selectedTransform();
    const std::optional<double> start = m_store.selectedItemStart();
    if (!transform || !start)
        return fallback;
    return ((*transform).*property).value(m_store.playhead() - *start);
}

Point CanvasGestures::currentPosition() const
{
    return currentValue(&Transform::position, Point{0, 0});
}

double CanvasGestures::currentScale() const
{
    return currentValue(&Transform::scale, 1.0);
}

double CanvasGestures::currentRotation() const
{
    return currentValue(&Transform::rotation, 0.0);
}

void CanvasGestures::setActiveGuides(const SnapGuides& guides)
{
    if (guides == m_activeGuides)
        return;
    // The new set is stored before the signal goes out, so a slot that reads activeGuides()
    // already sees it. The old set is kept to decide on the feedback.
    const SnapGuides old = std::exchange(m_activeGuides, guides);
    emit activeGuidesChanged();
    // Haptic alignment feedback has no counterpart on this desktop; the
    // signal stands in for it.
    if (guidesChangeGivesFeedback(old, m_activeGuides))
        emit alignmentFeedback();
}

void CanvasGestures::beginGesture()
{
    m_store.checkpoint();
}

// ---- Overrides ------------------------------------------------------------------

void CanvasGestures::overridePosition(Point position)
{
    // The clip's ID is remembered with the write, so that cancelAll() can remove the override even
    // if the selection has changed by then.
    if (const std::optional<QUuid> clip = m_store.selectedVideoClipID()) {
        m_overrides.setPosition(position, *clip);
        m_overridden.insert(*clip);
    }
}

void CanvasGestures::overrideScale(double scale)
{
    if (const std::optional<QUuid> clip = m_store.selectedVideoClipID()) {
        m_overrides.setScale(scale, *clip);
        m_overridden.insert(*clip);
    }
}

void CanvasGestures::overrideRotation(double rotation)
{
    if (const std::optional<QUuid> clip = m_store.selectedVideoClipID()) {
        m_overrides.setRotation(rotation, *clip);
        m_overridden.insert(*clip);
    }
}

// ---- Gestures -------------------------------------------------------------------

void CanvasGestures::moveChanged(const QPointF& translation, const CanvasBox& box)
{
    // The checkpoint must come before the first live edit, so that one undo returns to the state
    // before the drag.
    if (!m_dragStart) {
        m_dragStart = currentPosition();
        beginGesture();
    }
    // On a 400 × 200 frame, a drag of 40 right and 20 down moves the position by (0.1, -0.1).
    const Point moved = geometry().normalisedTranslation(translation);
    Point position{m_dragStart->x + moved.x, m_dragStart->y + moved.y};
    if (m_store.canvasSnappingEnabled()) {
        const SnapResult snapped = snapPosition(position, box.unitExtent, currentScale(), m_frameSize);
        position = snapped.position;
        setActiveGuides(snapped.guides);
    } else {
        // Snapping may be switched off in the middle of a drag, so guides still lit are cleared
        // here.
        setActiveGuides({});
    }
    overridePosition(position);
    setSelectedTransformValue(&Transform::position, position);
}

void CanvasGestures::moveEnded()
{
    m_dragStart.reset();
    setActiveGuides({});
    // Only the list of IDs is emptied; the overrides themselves stay in the table. While another
    // gesture runs the list is kept, because a cancel still needs it.
    if (!isAnyRunning())
        m_overridden.clear();
}

void CanvasGestures::handleChanged(const QPointF& startLocation, const QPointF& location, const CanvasBox& box)
{
    if (!m_handleStart) {
        const double distance = QLineF(startLocation, box.center).length();
        // The centre is frozen for the whole drag, and the distance is at least 1 because later
        // changes divide by it.
        m_handleStart = HandleStart{currentScale(), std::max(1.0, distance), box.center};
        beginGesture();
    }
    const double distance = QLineF(location, m_handleStart->center).length();
    // Started 100 points from the centre at scale 1.5, a pointer now 200 points away gives 3. The
    // limits hold the result between 0.05 and 8.
    const double scale = clampScale(distance / m_handleStart->distance * m_handleStart->scale);
    overrideScale(scale);
    setSelectedTransformValue(&Transform::scale, scale);
}

void CanvasGestures::handleEnded()
{
    m_handleStart.reset();
    if (!isAnyRunning())
        m_overridden.clear();
}

void CanvasGestures::pinchChanged(double magnification)
{
    if (!m_scaleStart) {
        m_scaleStart = currentScale();
        beginGesture();
    }
    const double scale = clampScale(magnification * *m_scaleStart);
    overrideScale(scale);
    setSelectedTransformValue(&Transform::scale, scale);
}

void CanvasGestures::pinchEnded()
{
    m_scaleStart.reset();
    if (!isAnyRunning())
        m_overridden.clear();
}

void CanvasGestures::rotateChanged(double clockwiseRadians)
{
    if (!m_rotationStart) {
        m_rotationStart = currentRotation();
        beginGesture();
    }
    // The screen turns clockwise for positive angles, the document
    // counter-clockwise: the item follows the fingers.
    const double rotation = *m_rotationStart - clockwiseRadians;
    overrideRotation(rotation);
    setSelectedTransformValue(&Transform::rotation, rotation);
}

void CanvasGestures::rotateEnded()
{
    m_rotationStart.reset();
    if (!isAnyRunning())
        m_overridden.clear();
}

void CanvasGestures::cancelAll()
{
    // The saved starts go first, so isAnyRunning() is already false when the guide signals are
    // sent. The project keeps its last live edit; only the overrides are taken back.
    m_dragStart.reset();
    m_handleStart.reset();
    m_scaleStart.reset();
    m_rotationStart.reset();
    setActiveGuides({});
    for (const QUuid& clip : std::as_const(m_overridden))
        m_overrides.remove(clip);
    m_overridden.clear();
}

// ---- The keyframe-aware write ---------------------------------------------------

template <typename A, typename V>
void CanvasGestures::writeSelected(A Transform::*property, const V& value)
{
    const std::optional<double> start = m_store.selectedItemStart();
    if (!start)
        return;
    double t = m_store.playhead() - *start;

    // Key the whole item first once it is animated (or move onto a keyframe
    // within reach), so the written property lands in a keyframe.
    Project keyed = m_store.project();
    m_store.autoKeyframe(keyed, t);
    m_store.applyLiveEdit(std::move(keyed));

    // A second copy is taken after the first edit was applied, so that it contains the keyframes
    // just added. Reusing an older copy would drop them.
    Project edited = m_store.project();
    m_store.setTransform(edited, [&](Transform& transform) {
        A& animated = transform.*property;
        if (animated.isAnimated())
            animated.setKeyframe(value, t);
        else
            animated.base = value;
    });
    m_store.applyLiveEdit(std::move(edited));

    if (!m_store.textEditsApplyToAll() || m_store.selection().kind() != Selection::Kind::text)
        return;
    const QUuid selectedID = *m_store.selection().id();
    const TextOverlay* selected = findItem(m_store.project().textOverlays, selectedID);
    // Followers are changed only through their base value, so an animated property on the selected
    // text is not spread, and texts that animate this property are left alone.
    if (!selected || (selected->transform.*property).isAnimated())
        return;
    const bool isCaption = selected->isCaption;
    // IDs are collected before any edit, because each edit replaces the project that the loop
    // above walks through.
    QList<QUuid> followers;
    for (const TextOverlay& text : m_store.project().textOverlays)
        if (text.id != selectedID && text.isCaption == isCaption && !(text.transform.*property).isAnimated())
            followers.append(text.id);
    for (const QUuid& id : std::as_const(followers)) {
        Project project = m_store.project();
        for (TextOverlay& text : project.textOverlays)
            if (text.id == id)
                (text.transform.*property).base = value;
        m_store.applyLiveEdit(std::move(project));
    }
}

void CanvasGestures::setSelectedTransformValue(AnimatedPoint Transform::*property, Point value)
{
    writeSelected(property, value);
}

void CanvasGestures::setSelectedTransformValue(AnimatedNumber Transform::*property, double value)
{
    writeSelected(property, value);
}

} // namespace olvo
