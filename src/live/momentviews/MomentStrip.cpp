/*
 * Draws the recent part of a live session as a timeline and turns clicks on it into new moments or
 * requests. The range, the markers and the button rectangles are worked out afresh from the
 * session whenever they are needed, so painting, clicks and tooltips share the same geometry.
 * Session and controller signals only schedule a repaint, which then reads the current values.
 * Clicks either change the session directly or leave as signals for the owner to act on.
 */
#include "live/momentviews/MomentStrip.h"

#include "engine/Theme.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/session/LiveController.h"
#include "ui/StudioStyle.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace olvo {
namespace {

// Full width of a marker's click zone in pixels: markerAt accepts half of it, 7, on either side of
// the bar, which is itself only 2 wide.
constexpr double kMarkerHit = 14;

// Shared by the legend dots and the markers, so the legend matches the strip. Events take the
// accent colour through the fall-out of the switch.
QColor originColour(Moment::Origin origin)
{
    switch (origin) {
    case Moment::Origin::marked:
        return Theme::yellow();
    case Moment::Origin::chatSpike:
        return Theme::blue();
    case Moment::Origin::event:
        break;
    }
    return Theme::accent();
}

QFont monospaced(double size, QFont::Weight weight)
{
    // Pixel sizes are whole numbers, so 8.5 becomes 9. The lower bound of 1 is there because Qt
    // rejects a pixel size of 0 or less.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QString formatLabel(LiveFormat format)
{
    return QStringLiteral("clips ") + (format == LiveFormat::horizontal ? QStringLiteral("16:9") : QStringLiteral("9:16"));
}

} // namespace

// The session is held by reference and must outlive the strip. Every connection has the strip as
// its context, so all of them end with it, and several signals in one pass of the event loop
// usually merge into one repaint.
MomentStrip::MomentStrip(SessionMoments& session, double window, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_window(window)
{
    setMinimumHeight(40);
    setMouseTracking(true);
    const auto redraw = [this] { update(); };
    connect(&session, &SessionMoments::momentsChanged, this, redraw);
    connect(&session, &SessionMoments::thumbnailsChanged, this, redraw);
    connect(&session, &SessionMoments::clipFormatChanged, this, redraw);
    LiveController& live = session.live();
    connect(&live, &LiveController::elapsedChanged, this, redraw);
    connect(&live, &LiveController::isRecordingChanged, this, redraw);
    connect(&live, &LiveController::dualFormatChanged, this, redraw);
}

// With a window of 600, an elapsed time of 900 gives 300 to 900, and an elapsed time of 0 gives 0
// to 1. The span is kept at 1 or more because markers() divides by it.
MomentStrip::Range MomentStrip::range() const
{
    // After a stream the clock is back at 0: the range stays where the
    // stream ended instead of shrinking to the first second.
    double end = std::max(m_session.elapsed(), 1.0);
    if (!m_session.isRecording())
        end = std::max(end, m_session.sessionEnd());
    const double start = std::max(0.0, end - m_window);
    return {start, end, std::max(1.0, end - start)};
}

QRectF MomentStrip::body() const
{
    const double top = headerHeight + rowGap;
    // At the hinted height of 64 the body starts at 21 and is 43 high. A widget shorter than the
    // header gets a height of 0, on which paintBody stops early.
    return QRectF(0, top, width(), std::max(0.0, height() - top));
}

int MomentStrip::cellCount(double width, double height)
{
    // A cell aims at 0.62 of the width of a 16:9 picture of the body's height, but no less than
    // 26. A body of 600 by 43 gives about 47.4 per cell and so 12 cells. At least one cell is
    // returned, since paintBody divides by the count.
    return std::max(1, int(std::floor(width / std::max(26.0, height * 16.0 / 9.0 * 0.62))));
}

QString MomentStrip::headerText() const
{
    if (!m_session.isRecording())
        return QStringLiteral("not recording");
    // The smaller of window and elapsed time, in whole minutes rounded down: 90 seconds read "last
    // 1 min", and the first minute reads "last 0 min".
    const double shown = std::min(m_window, m_session.elapsed());
    return QStringLiteral("last ") + QString::number(qint64(std::floor(std::max(0.0, shown) / 60))) +
           QStringLiteral(" min");
}

// Keeps the order of the session's list, on which markerAt relies to find the topmost marker.
std::vector<MomentStrip::Marker> MomentStrip::markers() const
{
    const Range shown = range();
    const double width = body().width();
    std::vector<Marker> made;
    for (const Moment& moment : m_session.moments()) {
        if (moment.time < shown.start)
            continue;
        // A moment at 450 in a range of 300 to 900 lands at 150 on a body 600 wide. The clamp
        // holds the bar's centre 1 pixel inside each edge, so the bar, 2 wide, is not cut off; a
        // moment later than the range sits at the right edge.
        const double x = (moment.time - shown.start) / shown.span * width;
        made.push_back({moment, std::min(width - 1, std::max(1.0, x))});
    }
    return made;
}

QString MomentStrip::markerHelp(const Moment& moment)
{
    return Moment::label(moment.origin) + QStringLiteral(" at ") + moment.timeLabel() +
           QStringLiteral(" — click to cut");
}

// Repeats the right-to-left arithmetic of paintHeader without drawing. Widths, gaps, fonts and the
// recording condition must stay equal in both, or the buttons will overlap the legend or the hint.
std::vector<std::pair<LiveFormat, QRectF>> MomentStrip::formatButtons() const
{
    if (!m_session.live().dualFormat())
        return {};
    // From the right: the legend, the hint, then the buttons.
    const QFontMetricsF small(studioFont(8));
    double right = width();
    // Each legend entry takes its text, a gap of 3, a dot of 4 and a gap of 8, just as paintHeader
    // steps. The order of the origins does not matter here, as only the sum counts.
    for (Moment::Origin origin : {Moment::Origin::marked, Moment::Origin::chatSpike, Moment::Origin::event})
        right -= 4 + 3 + small.horizontalAdvance(Moment::label(origin)) + 8;
    if (m_session.isRecording())
        right -= small.horizontalAdvance(QStringLiteral("click the strip to mark")) + 8;
    const QFontMetricsF label(monospaced(8.5, QFont::Bold));
    const double vertical = label.horizontalAdvance(formatLabel(LiveFormat::vertical)) + 12;
    const double horizontal = label.horizontalAdvance(formatLabel(LiveFormat::horizontal)) + 12;
    // The buttons are laid out from the right: if the free space ends at 400 and the vertical
    // label needs 80, that button spans 320 to 400 and the horizontal one ends at 318.
    const QRectF second(right - vertical, 0, vertical, 16);
    const QRectF first(second.left() - 2 - horizontal, 0, horizontal, 16);
    return {{LiveFormat::horizontal, first}, {LiveFormat::vertical, second}};
}

void MomentStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHeader(painter);
    paintBody(painter);
}

void MomentStrip::paintHeader(QPainter& painter)
{
    const QColor secondary = Theme::secondaryText();
    const QRectF row(0, 0, width(), headerHeight);
    // Left cursor, moved on by drawLeft after each text; the right side has a cursor of its own
    // that moves left. Nothing stops the two from meeting on a narrow strip.
    double x = 0;
    const auto drawLeft = [&](const QString& text, const QFont& font, const QColor& colour) {
        painter.setFont(font);
        painter.setPen(colour);
        const double advance = QFontMetricsF(font).horizontalAdvance(text);
        painter.drawText(QRectF(x, row.top(), advance + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += advance + 8;
    };
    drawLeft(QStringLiteral("SESSION BUFFER"), monospaced(9, QFont::Bold), withAlpha(secondary, 0.75));
    drawLeft(headerText(), monospaced(9, QFont::Normal), withAlpha(secondary, 0.6));

    // The legend at the right edge, then the hint and the buttons before it.
    const QFont small = studioFont(8);
    const QFontMetricsF smallMetrics(small);
    double right = width();
    painter.setFont(small);
    // Drawn from the right edge inwards, so this reversed list reads marked, chat spike, event
    // from left to right.
    const Moment::Origin origins[] = {Moment::Origin::event, Moment::Origin::chatSpike, Moment::Origin::marked};
    for (Moment::Origin origin : origins) {
        const QString label = Moment::label(origin);
        const double advance = smallMetrics.horizontalAdvance(label);
        painter.setPen(withAlpha(secondary, 0.7));
        painter.drawText(QRectF(right - advance - 1, row.top(), advance + 1, row.height()),
                         Qt::AlignVCenter | Qt::AlignRight, label);
        right -= advance + 3 + 4;
        // The dot needs no outline, but the painter keeps this setting, so each text drawn
        // afterwards has to set its pen again.
        painter.setPen(Qt::NoPen);
        painter.setBrush(originColour(origin));
        painter.drawEllipse(QRectF(right, row.center().y() - 2, 4, 4));
        right -= 8;
    }
    if (m_session.isRecording()) {
        const QString hint = QStringLiteral("click the strip to mark");
        const double advance = smallMetrics.horizontalAdvance(hint);
        painter.setPen(withAlpha(secondary, 0.6));
        painter.drawText(QRectF(right - advance - 1, row.top(), advance + 1, row.height()),
                         Qt::AlignVCenter | Qt::AlignRight, hint);
    }
    for (const auto& [format, rect] : formatButtons()) {
        const bool chosen = format == m_session.clipFormat();
        QPainterPath path;
        path.addRoundedRect(rect, 4, 4);
        painter.fillPath(path, chosen ? Theme::accent() : Theme::raised());
        painter.setFont(monospaced(8.5, QFont::Bold));
        painter.setPen(chosen ? QColor(Qt::white) : secondary);
        painter.drawText(rect, Qt::AlignCenter, formatLabel(format));
    }
}

// Paints from back to front: ground, cells with their pictures, markers, then the line at "now".
// Changing this order would hide the markers behind the cells.
void MomentStrip::paintBody(QPainter& painter)
{
    const QRectF area = body();
    if (area.height() <= 0)
        return;
    const bool recording = m_session.isRecording();
    QPainterPath ground;
    ground.addRoundedRect(area, 4, 4);
    painter.fillPath(ground, QColor::fromRgbF(0.09f, 0.09f, 0.09f));

    // The picture cells, inset 3 on every side, 2 apart.
    const Range shown = range();
    const int cells = cellCount(area.width(), area.height());
    const QRectF row = area.adjusted(3, 3, -3, -3);
    // The gaps are taken off before dividing: a body 600 wide with 12 cells leaves a row of 594,
    // less 22 for the gaps, so each cell is about 47.7 wide.
    const double cellWidth = (row.width() - 2.0 * (cells - 1)) / cells;
    // Limits the dimming to the cells; the markers after the restore are drawn at full strength
    // even when nothing is being recorded.
    painter.save();
    painter.setOpacity(recording ? 1.0 : 0.4);
    for (int i = 0; i < cells; ++i) {
        const QRectF cell(row.left() + i * (cellWidth + 2), row.top(), cellWidth, row.height());
        QPainterPath path;
        path.addRoundedRect(cell, 2, 2);
        QLinearGradient fill(cell.topLeft(), cell.bottomLeft());
        fill.setColorAt(0, QColor::fromRgbF(0.17f, 0.17f, 0.17f));
        fill.setColorAt(1, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
        painter.fillPath(path, fill);
        if (!recording)
            continue;
        // Each cell asks for the picture at its middle: for 300 to 900 in 12 cells the first one
        // asks at 325. Cells without a picture keep the gradient.
        const double time = shown.start + (i + 0.5) * shown.span / cells;
        if (const std::optional<QImage> picture = m_session.thumbnailAt(time)) {
            // Filled (cropped), not letterboxed.
            const QSizeF scaled = QSizeF(picture->size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(cell.center().x() - scaled.width() / 2, cell.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            // The scaled picture is larger than the cell in one direction and is cut by the clip.
            // Without this inner save and restore the clip would stay set and hide the cells that
            // follow.
            painter.save();
            painter.setClipPath(path);
            painter.setOpacity(0.85);
            painter.drawImage(target, *picture);
            painter.restore();
        }
    }
    painter.restore();

    for (const Marker& marker : markers()) {
        const QColor colour = originColour(marker.moment.origin);
        const double x = area.left() + marker.x;
        painter.fillRect(QRectF(x - 1, area.top(), 2, area.height()), colour);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x, area.top()), 3.5, 3.5);
    }
    if (recording)
        painter.fillRect(QRectF(area.right() - 2, area.top(), 2, area.height()), Theme::accent());
}

// Finds the marker under a point for clicks, the context menu and tooltips. The zone reaches 4
// above the body because the dots are centred on its top edge and stick out by 3.5.
std::optional<MomentStrip::Marker> MomentStrip::markerAt(QPointF point) const
{
    const QRectF area = body();
    if (!area.adjusted(0, -4, 0, 0).contains(point))
        return std::nullopt;
    // The marker drawn last (the latest) lies on top.
    const std::vector<Marker> shown = markers();
    // With bars at 100 and 105, a point at 103 is within reach of both, and the walk from the end
    // picks the one at 105.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (std::abs(point.x() - (area.left() + it->x)) <= kMarkerHit / 2)
            return *it;
    }
    return std::nullopt;
}

// The order of the tests decides what a click means: format button, then marker, then empty body.
// Markers come before the recording check, so they can still be opened after the stream has ended.
void MomentStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    for (const auto& [format, rect] : formatButtons()) {
        if (rect.contains(point)) {
            m_session.setClipFormat(format);
            return;
        }
    }
    if (const std::optional<Marker> marker = markerAt(point)) {
        emit openRequested(marker->moment);
        return;
    }
    const QRectF area = body();
    if (!area.contains(point))
        return;
    if (!m_session.isRecording()) {
        emit bannerRequested(QStringLiteral("Go live with Recording (VOD) on — then click the strip to mark a moment."));
        return;
    }
    const Range shown = range();
    const double x = point.x() - area.left();
    // The reverse of the mapping in markers(): a click at 150 on a body 600 wide showing 300 to
    // 900 marks the time 450. The divisor is at least 1, so a body without width cannot divide by
    // zero.
    m_session.addMoment(Moment::Origin::marked, shown.start + (shown.end - shown.start) * x / std::max(area.width(), 1.0));
}

// The actions hold copies of the moment, or just its id, because the marker they come from is a
// temporary and the list may change while the menu is open. The caller decides how long the menu
// lives.
QMenu* MomentStrip::makeMarkerMenu(const Moment& moment, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Open as a clip"), this, [this, moment] { emit openRequested(moment); });
    menu->addAction(QStringLiteral("Add to the current edit"), this, [this, moment] { emit addToEditRequested(moment); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove marker"));
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this, id = moment.id] { m_session.removeMoment(id); });
    return menu;
}

void MomentStrip::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<Marker> marker = markerAt(event->pos());
    if (!marker)
        return;
    QMenu* menu = makeMarkerMenu(marker->moment, this);
    // popup returns at once, so the menu has to delete itself when it closes; otherwise each right
    // click would leave another child on the strip until the strip is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Tooltips depend on the position, so they are answered here, markers before buttons as for
// clicks. Elsewhere a tip still showing is hidden. Other events must go on to QWidget, which hands
// them to the paint and mouse handlers.
bool MomentStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<Marker> marker = markerAt(help->pos())) {
            QToolTip::showText(help->globalPos(), markerHelp(marker->moment), this);
            return true;
        }
        for (const auto& [format, rect] : formatButtons()) {
            if (rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Which recording a moment is cut from"), this);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace olvo
