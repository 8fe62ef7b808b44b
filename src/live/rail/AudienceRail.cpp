/*
 * Builds the column of stat tiles, warning and chat, and keeps it in step with the live
 * controller. Any of the connected signals leads to one method that reads the controller's whole
 * state again and refreshes every tile, so the order of the signals does not matter. That method
 * shows either the figures of a recording without a stream or those of the stream. The static text
 * functions decide between a figure and a dash from their arguments alone, so they can be called
 * without a widget.
 */
#include "live/rail/AudienceRail.h"

#include "engine/Theme.h"
#include "live/rail/ChatFeed.h"
#include "ui/StudioStyle.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QStringList>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace olvo {

namespace {

// Stands for "no figure", both in a new tile and in the text functions, which keeps it distinct
// from a real 0.
const QString dash = QStringLiteral("\u2014");

} // namespace

PaneHeader::PaneHeader(const QString& title, QWidget* parent)
    : QLabel(title.toUpper(), parent)
{
    setFont(studioMonospacedDigitFont(9, QFont::Bold));
    setStyleSheet(railTextStyle(withAlpha(Theme::secondaryText(), 0.75)));
    setContentsMargins(12, 12, 12, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The value starts as a dash, so a tile reads sensibly before its first figure arrives. The
// caption is fixed for the tile's life; only the value and its tint can change.
Stat::Stat(const QString& label, const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 7, 7, 7);
    column->setSpacing(1);
    m_value = new QLabel(dash, this);
    m_value->setFont(studioMonospacedDigitFont(13, QFont::Bold));
    m_value->setStyleSheet(railTextStyle(tint));
    column->addWidget(m_value);
    auto* caption = new QLabel(label, this);
    caption->setFont(studioFont(9));
    caption->setStyleSheet(railTextStyle(Theme::secondaryText()));
    column->addWidget(caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Stat::setValue(const QString& value)
{
    m_value->setText(value);
}

QString Stat::value() const
{
    return m_value->text();
}

void Stat::setTint(const QColor& tint)
{
    m_value->setStyleSheet(railTextStyle(tint));
}

// Qt paints the child labels after their parent, so this face ends up behind the text; outside its
// rounded corners the rail's surface shows.
void Stat::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(face, Theme::raised());
}

// The tiles, the warning and the feed must all exist before followController runs, as it writes to
// them without checking. The controller is kept by reference and has to outlive the rail.
AudienceRail::AudienceRail(LiveController& live, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
{
    setObjectName(QStringLiteral("audienceRail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(tr("Stream health"), this));
    auto* stats = new QHBoxLayout;
    stats->setContentsMargins(8, 0, 8, 0);
    stats->setSpacing(6);
    m_elapsed = new Stat(tr("elapsed"), Theme::white(), this);
    m_kbps = new Stat(tr("kbps"), Theme::green(), this);
    stats->addWidget(m_elapsed, 1);
    stats->addWidget(m_kbps, 1);
    column->addLayout(stats);
    auto* pace = new QHBoxLayout;
    pace->setContentsMargins(8, 6, 8, 0);
    pace->setSpacing(6);
    m_fps = new Stat(tr("fps"), Theme::green(), this);
    m_dropped = new Stat(tr("dropped"), Theme::white(), this);
    pace->addWidget(m_fps, 1);
    pace->addWidget(m_dropped, 1);
    column->addLayout(pace);
    m_behind = new QLabel(this);
    m_behind->setObjectName(QStringLiteral("railBehind"));
    m_behind->setFont(studioFont(10));
    m_behind->setStyleSheet(railTextStyle(Theme::amber()));
    m_behind->setWordWrap(true);
    m_behind->setContentsMargins(12, 6, 12, 0);
    // Hidden until an output falls behind; a hidden widget takes no room in the layout, so the
    // chat moves up to the tiles.
    m_behind->hide();
    column->addWidget(m_behind);
    column->addWidget(new PaneHeader(tr("Chat"), this));
    m_feed = new ChatFeed(this);
    column->addWidget(m_feed, 1);

    connect(&live, &LiveController::phaseChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::elapsedChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::kbpsChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::outputsChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::droppedFramesChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::isRecordingChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::recordingFiguresChanged, this, &AudienceRail::followController);
    // Signals report changes only, so this first call shows the state the controller is already
    // in.
    followController();
}

// Both branches write all four tiles, the fps tint, the warning and the feed's live state, so
// nothing of one mode is left over when the other begins.
void AudienceRail::followController()
{
    if (m_live.isRecordingWithoutStream()) {
        setRecordingFigures(m_live.recordingFigures());
        return;
    }
    setHealth(m_live.phase(), m_live.elapsed(), m_live.kbps());
    setPace(m_live.phase(), m_live.outputs(), m_live.settings().frameRate, m_live.droppedFrames());
}

void AudienceRail::setRecordingFigures(const LiveController::RecordingFigures& figures)
{
    m_elapsed->setValue(formatClock(figures.elapsed));
    m_kbps->setValue(QString::number(figures.kbps));
    m_fps->setValue(QString::number(qRound(figures.fps)));
    // Takes back the amber that setPace may have left, and the warning below goes for the same
    // reason: the stream it spoke of no longer runs.
    m_fps->setTint(Theme::green());
    m_dropped->setValue(QString::number(figures.droppedFrames));
    m_behind->clear();
    m_behind->hide();
    m_feed->setLive(false);
}

namespace {

// The outputs that send now: those of a running stream whose connection is up.
QList<LiveController::Output> sendingOutputs(LiveController::Phase phase, const QList<LiveController::Output>& outputs)
{
    QList<LiveController::Output> sending;
    // Outside the live phase the list is empty, even if an output still calls itself live. This is
    // what turns the fps and dropped tiles to dashes and silences the warning.
    if (phase != LiveController::Phase::live)
        return sending;
    for (const LiveController::Output& output : outputs)
        if (output.state.kind == LiveController::Output::State::Kind::live)
            sending.append(output);
    return sending;
}

} // namespace

// Shows the slowest sending output, so one lagging destination is not masked by the others: 60 and
// 47.6 give "48".
QString AudienceRail::fpsText(LiveController::Phase phase, const QList<LiveController::Output>& outputs)
{
    const QList<LiveController::Output> sending = sendingOutputs(phase, outputs);
    // Has to come before first(), which needs a list with at least one entry.
    if (sending.isEmpty())
        return dash;
    double lowest = sending.first().fps;
    for (const LiveController::Output& output : sending)
        lowest = std::min(lowest, output.fps);
    return QString::number(qRound(lowest));
}

// The outputs only decide whether the count is shown; the count itself is passed in. A running
// stream without losses therefore reads "0", not a dash.
QString AudienceRail::droppedText(LiveController::Phase phase, const QList<LiveController::Output>& outputs,
                                  int64_t dropped)
{
    return sendingOutputs(phase, outputs).isEmpty() ? dash : QString::number(dropped);
}

QString AudienceRail::behindText(LiveController::Phase phase, const QList<LiveController::Output>& outputs,
                                 double frameRate)
{
    QStringList behind;
    // Starts at the target rate and is lowered only by outputs that are marked as falling behind.
    // With a target of 60, output A behind at 41.6 and B keeping up, the text names A alone and
    // says 42 of 60.
    double lowest = frameRate;
    for (const LiveController::Output& output : sendingOutputs(phase, outputs)) {
        if (output.fallingBehind) {
            behind.append(output.name);
            lowest = std::min(lowest, output.fps);
        }
    }
    if (behind.isEmpty())
        return {};
    // Singular and plural are two whole sentences, so a translation can word each in its own way.
    const QString text = behind.size() == 1
        ? tr("%1 is falling behind: %2 of %3 fps reach the stream. Lower the quality or the frame rate, or close "
             "other apps.")
        : tr("%1 are falling behind: %2 of %3 fps reach the stream. Lower the quality or the frame rate, or close "
             "other apps.");
    return text
        .arg(behind.join(QStringLiteral(", ")))
        .arg(qRound(lowest))
        .arg(qRound(frameRate));
}

// Text, tint and visibility all follow from the one warning string, so the amber figure and the
// warning appear and vanish together.
void AudienceRail::setPace(LiveController::Phase phase, const QList<LiveController::Output>& outputs, double frameRate,
                           int64_t dropped)
{
    m_fps->setValue(fpsText(phase, outputs));
    m_dropped->setValue(droppedText(phase, outputs, dropped));
    const QString behind = behindText(phase, outputs, frameRate);
    m_fps->setTint(behind.isEmpty() ? Theme::green() : Theme::amber());
    m_behind->setText(behind);
    m_behind->setVisible(!behind.isEmpty());
}

QString AudienceRail::elapsedText(LiveController::Phase phase, double elapsed)
{
    return phase == LiveController::Phase::live ? formatClock(elapsed) : dash;
}

QString AudienceRail::kbpsText(LiveController::Phase phase, int kbps)
{
    return phase == LiveController::Phase::live ? QString::number(kbps) : dash;
}

// Also tells the feed whether the stream is live, so the chat follows the same phase as the tiles;
// setRecordingFigures sets that state to false itself.
void AudienceRail::setHealth(LiveController::Phase phase, double elapsed, int kbps)
{
    m_elapsed->setValue(elapsedText(phase, elapsed));
    m_kbps->setValue(kbpsText(phase, kbps));
    m_feed->setLive(phase == LiveController::Phase::live);
}

void AudienceRail::setChatMessages(const QList<ChatMessage>& messages)
{
    m_feed->setChatMessages(messages);
}

// Fills the ground for the whole column, including the gaps between tiles, which the tiles do not
// paint.
void AudienceRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
}

} // namespace olvo
