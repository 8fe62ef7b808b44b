/*
 * Builds the row of controls and keeps each one matched to the controller, the session and the
 * destination store. Changes travel in a circle: a press calls into those objects, their signals
 * run the update methods, and these read the state back and restyle the widgets. The update
 * methods can therefore run at any time and in any order once the constructor has built the row.
 * The longest path is goLiveOrEnd(), a coroutine that either stops the stream or reads the stream
 * keys one after another before starting, and that may outlive the bar while it waits.
 */
#include "live/workspace/StreamStatusBar.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/session/LiveController.h"
#include "live/workspace/FormatGlyph.h"
#include "live/docks/PlatformIcon.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace olvo {

namespace {

// The Linux form of the Mark Moment command's shortcut.
const QString markShortcut = QStringLiteral("Ctrl+M");

// A platform's tile as a small widget with the destination's name as tooltip.
class PlatformIconView : public QWidget {
public:
    PlatformIconView(StreamDestination::Platform platform, int size, QWidget* parent)
        : QWidget(parent)
        , m_platform(platform)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPlatformIcon(painter, QRectF(rect()), m_platform, true);
    }

private:
    StreamDestination::Platform m_platform;
};

// The order of the arguments matters, since each single arg() fills the lowest marker left. With
// 5, 11, 11, 600 the result reads "padding: 5px 11px; font-size: 11px; font-weight: 600".
QString buttonStyle(const QColor& ground, const QColor& text, int vertical, int horizontal, int size, int weight)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                          " padding: %3px %4px; font-size: %5px; font-weight: %6; }")
        .arg(cssColour(ground), cssColour(text))
        .arg(vertical)
        .arg(horizontal)
        .arg(size)
        .arg(weight);
}

} // namespace

StreamStatusBar::StreamStatusBar(LiveController& live, SessionMoments& session, DestinationStore& destinations,
                                 std::function<void(LiveRoute)> openRoute, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
    , m_session(session)
    , m_destinations(destinations)
    , m_openRoute(std::move(openRoute))
{
    setObjectName(QStringLiteral("streamStatusBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(14);

    m_mark = new QPushButton(QStringLiteral("Mark moment"), this);
    m_mark->setObjectName(QStringLiteral("markMoment"));
    m_mark->setFlat(true);
    m_mark->setToolTip(QStringLiteral("Mark this moment without interrupting the stream (") + markShortcut + u')');
    connect(m_mark, &QPushButton::clicked, this, [this] { m_session.addMoment(Moment::Origin::marked); });
    row->addWidget(m_mark);
    QColor hintColour = Theme::secondaryText();
    hintColour.setAlphaF(0.7);
    row->addWidget(makeTextLabel(markShortcut, monospacedFont(10), hintColour, this));
    row->addStretch(1);

    m_count = makeTextLabel(QString(), monospacedFont(10), Theme::yellow(), this);
    m_count->setObjectName(QStringLiteral("momentCount"));
    row->addWidget(m_count);

    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("formatPicker"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_format = new QButtonGroup(this);
    m_format->setExclusive(true);
    struct Segment {
        FormatMode mode;
        const char* text;
        FormatGlyph glyph;
    };
    for (const Segment& s : {Segment{FormatMode::vertical, "Vertical", FormatGlyph::vertical},
                             Segment{FormatMode::horizontal, "Horizontal", FormatGlyph::horizontal},
                             Segment{FormatMode::both, "Both", FormatGlyph::both}}) {
        auto* button = new QPushButton(QString::fromUtf8(s.text), picker);
        button->setCheckable(true);
        // One icon holds both colours: Qt picks the On pixmap while the button is checked, so no
        // code has to swap icons when the format changes.
        QIcon icon;
        icon.addPixmap(formatGlyphPixmap(s.glyph, 14, Theme::secondaryText(), devicePixelRatioF()), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(formatGlyphPixmap(s.glyph, 14, Theme::white(), devicePixelRatioF()), QIcon::Normal, QIcon::On);
        button->setIcon(icon);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; padding: 3px 9px; font-size: 11px; }"
            " QPushButton:checked { background: %3; color: white; }"
            " QPushButton:disabled { color: %4; }")
                                  .arg(cssColour(Theme::raised()), cssColour(Theme::secondaryText()),
                                       cssColour(withAlpha(Theme::white(), 0.18)),
                                       cssColour(withAlpha(Theme::secondaryText(), 0.5))));
        // The button's id is the enum value itself, which lets formatButton() look it up and the
        // click handler cast it back.
        m_format->addButton(button, int(s.mode));
        segments->addWidget(button);
    }
    // idClicked comes from a user's click and not from setChecked(), so updateFormat() can set the
    // checked segment without calling back into setFormatMode().
    connect(m_format, &QButtonGroup::idClicked, this, [this](int id) { setFormatMode(FormatMode(id)); });
    row->addWidget(picker);

    m_outputs = new QWidget(this);
    m_outputs->setObjectName(QStringLiteral("outputsSummary"));
    auto* icons = new QHBoxLayout(m_outputs);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(4);
    row->addWidget(m_outputs);

    m_goLive = new QPushButton(this);
    m_goLive->setObjectName(QStringLiteral("goLive"));
    // The returned task is dropped here; QCoro lets the coroutine run on to its end all the same,
    // so the click handler returns at the first wait.
    connect(m_goLive, &QPushButton::clicked, this, [this] { goLiveOrEnd(); });
    row->addWidget(m_goLive);

    connect(&live, &LiveController::isRecordingChanged, this, &StreamStatusBar::updateMark);
    connect(&live, &LiveController::isRecordingChanged, this, &StreamStatusBar::updateGoLive);
    connect(&session, &SessionMoments::momentsChanged, this, &StreamStatusBar::updateCount);
    connect(&live, &LiveController::dualFormatChanged, this, &StreamStatusBar::updateFormat);
    connect(&live, &LiveController::settingsChanged, this, &StreamStatusBar::updateFormat);
    connect(&live, &LiveController::phaseChanged, this, &StreamStatusBar::updateFormat);
    connect(&live, &LiveController::phaseChanged, this, &StreamStatusBar::updateGoLive);
    connect(&live, &LiveController::isPreviewingChanged, this, &StreamStatusBar::updateGoLive);
    connect(&destinations, &DestinationStore::destinationsChanged, this, &StreamStatusBar::updateOutputs);
    connect(&destinations, &DestinationStore::enabledIDsChanged, this, &StreamStatusBar::updateOutputs);
    // The signals report only later changes, so each part is filled once by hand. This has to come
    // after all widgets and the layout of m_outputs exist, because the update methods use them
    // unchecked.
    updateMark();
    updateCount();
    updateFormat();
    updateOutputs();
    updateGoLive();
}

QAbstractButton* StreamStatusBar::formatButton(FormatMode mode) const
{
    return m_format->button(int(mode));
}

StreamStatusBar::FormatMode StreamStatusBar::formatMode() const
{
    // Dual format wins over the orientation: with both set, a landscape setting still reads as
    // both.
    if (m_live.dualFormat())
        return FormatMode::both;
    return m_live.settings().orientation == LiveSettings::Orientation::landscape ? FormatMode::horizontal
                                                                               : FormatMode::vertical;
}

void StreamStatusBar::setFormatMode(FormatMode mode)
{
    // The shape of a running stream stays as it is.
    if (m_live.phase() != LiveController::Phase::idle) {
        // The click has already checked the pressed segment in the exclusive group; this moves the
        // check back to the format in force.
        updateFormat();
        return;
    }
    if (mode == FormatMode::both) {
        // The orientation in the settings is left as it was, since formatMode() does not look at
        // it while dual format is on.
        m_live.setDualFormat(true);
        return;
    }
    // Dual format has to go off as well as the orientation being set, or formatMode() would go on
    // answering both.
    m_live.setDualFormat(false);
    // Written back even when unchanged, so that the controller's observer
    // runs every time.
    LiveSettings settings = m_live.settings();
    settings.orientation =
        mode == FormatMode::horizontal ? LiveSettings::Orientation::landscape : LiveSettings::Orientation::portrait;
    m_live.setSettings(settings);
    updateFormat();
}

QCoro::Task<> StreamStatusBar::goLiveOrEnd()
{
    // A recording that outlived every connection is ended here as well.
    const bool recordingAlone = m_live.phase() == LiveController::Phase::idle && m_live.isRecording();
    switch (m_live.phase()) {
    case LiveController::Phase::idle:
        // Plain idle leaves the switch for the checks below; idle with a recording still running
        // falls through and is stopped like a live stream.
        if (!recordingAlone)
            break;
        [[fallthrough]];
    case LiveController::Phase::live: {
        LiveController& live = m_live;
        co_await live.stopLive();
        co_return;
    }
    // A press while the stream is starting or ending does nothing, so it cannot start or stop it a
    // second time.
    case LiveController::Phase::connecting:
    case LiveController::Phase::stopping:
        co_return;
    }
    // A local copy that lives in the coroutine, so the loop stays valid when the store changes
    // during a wait, and goLive() gets exactly the list that was checked.
    const QList<StreamDestination> enabled = m_destinations.enabledDestinations();
    if (enabled.isEmpty()) {
        const std::optional<StreamDestination> first = m_destinations.destinations().isEmpty()
            ? std::nullopt
            : std::optional<StreamDestination>(m_destinations.destinations().first());
        // With nothing enabled, the sheet opens on the first stored destination, or on none when
        // the store is empty.
        m_openRoute(LiveRoute::destinations(first ? std::optional<QUuid>(first->id) : std::nullopt));
        co_return;
    }
    // The bar can be destroyed while a key is being read. The pointer then turns null, and the
    // check after each wait comes before any member is used.
    const QPointer<StreamStatusBar> self(this);
    for (const StreamDestination& destination : enabled) {
        const std::optional<QString> key = co_await readStreamKeyLater(destination.id);
        if (!self)
            co_return;
        // The key is tested before it is dereferenced. One missing key or unusable URL ends the
        // whole attempt, so with three destinations and a bad second one, the third is not read
        // and nothing goes live.
        if (!key || !destination.ingestURL(*key)) {
            m_openRoute(LiveRoute::destinations(destination.id));
            co_return;
        }
    }
    // Taken before the wait, so the rest of the coroutine does not go through the bar.
    LiveController& live = m_live;
    co_await live.goLive(enabled);
}

void StreamStatusBar::updateMark()
{
    // The icon and the style both take their colour from this one flag, so the symbol dims
    // together with the text.
    const bool recording = m_session.isRecording();
    m_mark->setEnabled(recording);
    const QColor text = recording ? Theme::white() : Theme::secondaryText();
    m_mark->setIcon(symbolIcon(QStringLiteral("diamond.fill"), text));
    m_mark->setIconSize(QSize(11, 11));
    m_mark->setStyleSheet(buttonStyle(Theme::raised(), text, 5, 11, 11, 600));
}

void StreamStatusBar::updateCount()
{
    const qsizetype n = m_session.moments().size();
    // Gives "1 moment" and "3 moments"; zero would read "0 moments" but is hidden below.
    m_count->setText(QString::number(n) + QStringLiteral(" moment") + (n == 1 ? QString() : QStringLiteral("s")));
    m_count->setVisible(n > 0);
}

void StreamStatusBar::updateFormat()
{
    const bool idle = m_live.phase() == LiveController::Phase::idle;
    // Checking one button unchecks the others, because the group is exclusive. A disabled segment
    // stays checked, so the format in use remains visible during a stream.
    if (QAbstractButton* chosen = m_format->button(int(formatMode())))
        chosen->setChecked(true);
    for (QAbstractButton* button : m_format->buttons()) {
        button->setEnabled(idle);
        button->setToolTip(idle ? QStringLiteral("Stream vertical 9:16, horizontal 16:9, or both at once — each "
                                                 "arranged on its own")
                                : QStringLiteral("The format is fixed while streaming"));
    }
}

void StreamStatusBar::updateOutputs()
{
    QLayout* row = m_outputs->layout();
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted. Without the first delete, old icons would stay behind as children of m_outputs.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<StreamDestination> enabled = m_destinations.enabledDestinations();
    if (enabled.isEmpty()) {
        auto* none = makeTextLabel(QStringLiteral("No outputs on"), studioFont(11), Theme::secondaryText(), m_outputs);
        row->addWidget(none);
        return;
    }
    for (const StreamDestination& destination : enabled) {
        auto* icon = new PlatformIconView(destination.platform, 18, m_outputs);
        icon->setToolTip(destination.displayName());
        row->addWidget(icon);
    }
}

void StreamStatusBar::updateGoLive()
{
    using Phase = LiveController::Phase;
    const Phase phase = m_live.phase();
    const bool previewing = m_live.isPreviewing();
    QString text;
    double opacity = 1;
    // The stream dropped while its recording goes on: ending it stays possible.
    const bool recordingAlone = phase == Phase::idle && m_live.isRecording();
    switch (phase) {
    case Phase::idle: text = recordingAlone ? QStringLiteral("End stream") : QStringLiteral("Go Live"); break;
    case Phase::connecting: text = QStringLiteral("Connecting…"); opacity = 0.5; break;
    case Phase::live: text = QStringLiteral("End stream"); break;
    case Phase::stopping: text = QStringLiteral("Ending…"); opacity = 0.5; break;
    }
    m_goLive->setText(text);
    m_goLive->setStyleSheet(buttonStyle(withAlpha(Theme::accent(), opacity), Theme::white(), 6, 18, 12, 700));
    // Only going live needs the camera: a running stream can always be ended.
    const bool endable = phase == Phase::live || recordingAlone;
    // Idle without a preview disables the button and explains why in the tooltip. Idle with a
    // preview enables it, and so does a live stream or a lone recording even when the preview is
    // off. Connecting and stopping leave it disabled.
    const bool enabled = endable || (phase == Phase::idle && previewing);
    m_goLive->setEnabled(enabled);
    m_goLive->setToolTip(!previewing && !endable ? QStringLiteral("The camera has to be running first") : QString());
}

void StreamStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
    // Drawn after the ground, which would otherwise cover this faint line along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), withAlpha(Theme::white(), 0.07));
}

} // namespace olvo
