/*
 * Builds the player pane and keeps its layers fitted to the current project. The constructor
 * stacks picture, canvas, hint and snapping toggle inside one black area, with the transport bar
 * below it. A resize of that area, caught by the event filter, runs layoutArea; a project change
 * runs both layoutArea and updateHint. Both read the project from the store each time, so the pane
 * keeps no copy of the aspect ratio or clip list.
 */
#include "editor/player/PlayerPane.h"

#include "editor/player/CanvasInteractionLayer.h"
#include "editor/player/PlayerView.h"
#include "editor/player/SnapToggleButton.h"
#include "editor/player/TransportBar.h"
#include "engine/Theme.h"
#include "studio/PlaybackPreviewPlayer.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// The centred "Nothing to play" message: the play.rectangle symbol, a title
// and a detail line, 7 pt apart, padded 20 pt.
class PlayerEmptyHint : public QWidget {
public:
    explicit PlayerEmptyHint(QWidget* parent)
        : QWidget(parent)
    {
        // The hint covers the whole area above the canvas, so mouse events have to fall through it
        // to reach the canvas.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    static QString title() { return QStringLiteral("Nothing to play"); }
    static QString detail() { return QStringLiteral("Open a moment, import media, or pick a draft."); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        constexpr double symbolSize = 22;
        constexpr double spacing = 7;
        constexpr int padding = 20;
        const QFont titleFont = studioFont(12, QFont::DemiBold);
        const QFont detailFont = studioFont(11);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF detailMetrics(detailFont);
        const QRectF area = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
        // The detail line may wrap in a narrow pane, so its height is measured at the available
        // width before the block is centred.
        const QRectF detailBounds = detailMetrics.boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, detail());
        const double total = symbolSize + spacing + titleMetrics.height() + spacing + detailBounds.height();
        double y = area.center().y() - total / 2;

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSymbol(painter, QRectF(area.center().x() - symbolSize / 2, y, symbolSize, symbolSize));
        y += symbolSize + spacing;
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(area.left(), y, area.width(), titleMetrics.height()), Qt::AlignHCenter, title());
        y += titleMetrics.height() + spacing;
        painter.setFont(detailFont);
        painter.setPen(Theme::secondaryText());
        painter.drawText(QRectF(area.left(), y, area.width(), detailBounds.height()),
                         Qt::AlignHCenter | Qt::TextWordWrap, detail());
    }

private:
    // play.rectangle: a rounded frame with a play triangle inside, drawn light.
    static void drawSymbol(QPainter& painter, const QRectF& box)
    {
        // Cutting 16% off the top and bottom makes the square box a landscape frame: 22 high
        // becomes about 15.
        const QRectF frame = box.adjusted(0, box.height() * 0.16, 0, -box.height() * 0.16);
        painter.setPen(QPen(Theme::secondaryText(), 1.2));
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the 1.2 pen width keeps the stroke inside the frame.
        painter.drawRoundedRect(frame.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
        QPainterPath play;
        const QPointF c = frame.center();
        const double h = frame.height() * 0.22;
        play.moveTo(c.x() - h * 0.8, c.y() - h);
        play.lineTo(c.x() + h, c.y());
        play.lineTo(c.x() - h * 0.8, c.y() + h);
        play.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::secondaryText());
        painter.drawPath(play);
    }
};

// The player area: black behind everything.
class PlayerArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::black());
    }
};

// Finds the media player behind the model's playback, or null when the playback is of another kind
// than PlaybackPreviewPlayer.
MediaPlayer* previewPlayer(StudioModel& model)
{
    if (auto* engine = dynamic_cast<PlaybackPreviewPlayer*>(&model.playback()))
        return &engine->controller().player();
    return nullptr;
}

} // namespace

PlayerPane::PlayerPane(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    EditorStore& store = model.store();
    m_area = new PlayerArea(this);
    m_view = new PlayerView(previewPlayer(model), m_area);
    // Connected before the view gets its first geometry from layoutArea, so that the size change
    // it causes can already reach the playback.
    connect(m_view, &PlayerView::pixelSizeChanged, &model.playback(), &PreviewPlayer::setViewSize);
    m_canvas = new CanvasInteractionLayer(store, nullptr, m_area);
    m_hint = new PlayerEmptyHint(m_area);
    m_snapToggle = new SnapToggleButton(store, m_area);
    m_transport = new TransportBar(model, this);
    // The area is sized by the column layout below, so its own resize event is the moment when its
    // final size is known; the pane's resize would not tell that.
    m_area->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The area takes all the spare height, while the transport bar gets no stretch.
    column->addWidget(m_area, 1);
    column->addWidget(m_transport, 0);

    // A project change can alter the aspect ratio as well as the clips, so the rectangle is fitted
    // again even though the area kept its size.
    connect(&store, &EditorStore::projectChanged, this, [this] {
        layoutArea();
        updateHint();
    });
    // Sets the starting visibility without waiting for a project change; the geometry is left to
    // the area's first resize event.
    updateHint();
}

PlayerPane::~PlayerPane() = default;

QWidget* PlayerPane::emptyHint() const
{
    return m_hint;
}

double PlayerPane::aspectValue(AspectRatio ratio)
{
    switch (ratio) {
    case AspectRatio::portrait9x16:
        return 9.0 / 16.0;
    case AspectRatio::square1x1:
        return 1.0;
    case AspectRatio::landscape16x9:
        return 16.0 / 9.0;
    case AspectRatio::portrait4x5:
        return 0.8;
    case AspectRatio::classic3x4:
        return 0.75;
    }
    // Reached only by a value outside the enumerators, which is treated as portrait 9:16.
    return 9.0 / 16.0;
}

QRectF PlayerPane::videoRect(AspectRatio ratio, QSizeF area)
{
    const double r = aspectValue(ratio);
    // The floor of 1 keeps the division below defined and the rectangle non-empty when the area is
    // smaller than its two margins.
    const double availableWidth = std::max(1.0, area.width() - 2 * videoMargin);
    const double availableHeight = std::max(1.0, area.height() - 2 * videoMargin);
    QSizeF size;
    // A ratio wider than the space is limited by width, any other by height. A square project in a
    // 1032 × 532 area has 1000 × 500 available, so it becomes 500 × 500 at (266, 16).
    if (r > availableWidth / availableHeight)
        size = {availableWidth, availableWidth / r};
    else
        size = {r * availableHeight, availableHeight};
    return {QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

bool PlayerPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        layoutArea();
    // The resize is only observed, not consumed, so the area still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void PlayerPane::layoutArea()
{
    const QRectF video = videoRect(m_model.store().project().aspectRatio, m_area->size());
    // The picture widget needs whole pixels and gets the smallest integer rectangle enclosing the
    // video; the canvas gets the exact fractional one, so its coordinates don't pick up the
    // rounding.
    m_view->setGeometry(video.toAlignedRect());
    m_canvas->setVideoRect(video, m_area->rect());
    m_hint->setGeometry(m_area->rect());
    m_snapToggle->move(m_area->width() - toggleInset - m_snapToggle->width(), toggleInset);
    // Back to front: picture, canvas, hint, toggle.
    m_view->lower();
    // The canvas and hint both span the whole area, so the toggle must be raised last to stay
    // visible and clickable.
    m_canvas->raise();
    m_hint->raise();
    m_snapToggle->raise();
}

void PlayerPane::updateHint()
{
    // Without a main-track clip nothing plays: the hint over black, not the
    // last frame of what was open before.
    const bool empty = m_model.store().project().videoClips.isEmpty();
    // Hint and picture are switched from the same flag, so exactly one of them is set visible at a
    // time.
    m_hint->setVisible(empty);
    m_view->setVisible(!empty);
}

} // namespace olvo
