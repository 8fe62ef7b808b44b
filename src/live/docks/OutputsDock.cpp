/*
 * Lists the stream destinations with their state and switches, followed by a row for the
 * recording. Signals from the controller and the store lead to one refresh, which updates the rows
 * in place when the same destinations stand in the same order and builds them anew otherwise. User
 * actions go the other way: a click changes the store or the controller, and the display follows
 * from what those hold. Row callbacks keep the destination's id and look the destination up when
 * they run. The recording row is made once and handed over again with each rebuilt list.
 */
#include "live/docks/OutputsDock.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/DockRow.h"
#include "live/docks/SourceIcon.h"
#include "streaming/session/LiveController.h"
#include "ui/SettingsSwitch.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace olvo {

namespace {

using Phase = LiveController::Phase;

// One face of the format choice: "16:9" or "9:16", white on the accent when
// it is the destination's format.
class FormatButton final : public QAbstractButton {
public:
    FormatButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFixedSize(30, 18);
        setFont(monospacedFont(8.5, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.45);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(face, isChecked() ? Theme::accent() : Theme::raised());
        painter.setFont(font());
        painter.setPen(isChecked() ? Theme::white() : Theme::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The wide accent button shown while there are no destinations.
class WideAddButton final : public QAbstractButton {
public:
    explicit WideAddButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Add Twitch, YouTube, Kick…"));
        setFont(studioFont(11, QFont::DemiBold));
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // Leaves 20 free on both sides of the text, which also has to hold the plus and its gap.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 40, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(face, isDown() ? Theme::accent().darker(120) : Theme::accent());
        const int symbol = dockSymbolPixels(11);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int total = symbol + 6 + textWidth;
        // Symbol, gap and text are centred as one block: at width 300 with a text of 150, the
        // block is 14 + 6 + 150 = 170 wide and starts at 65, the text at 85. In a button too
        // narrow for it, the block starts at 0 and loses its trailing end.
        const int left = std::max(0, (width() - total) / 2);
        paintDockSymbol(painter, QRectF(left, 0, symbol, height()), QStringLiteral("plus"), 11, Theme::white());
        painter.setFont(font());
        painter.setPen(Theme::white());
        painter.drawText(QRect(left + symbol + 6, 0, width() - left - symbol - 6, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

SettingsSwitch* miniSwitch(QWidget* parent)
{
    auto* toggle = new SettingsSwitch(parent);
    toggle->setFixedSize(30, 18);
    return toggle;
}

QWidget* nameAndDetail(QLabel*& name, QLabel*& detail, QWidget* parent)
{
    auto* texts = new QWidget(parent);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    name = makeDockLabel(QString(), studioFont(11, QFont::Medium), Theme::white(), texts);
    detail = makeDockLabel(QString(), monospacedFont(8.5, QFont::DemiBold), Theme::secondaryText(), texts);
    column->addWidget(name);
    column->addWidget(detail);
    // Presses on the texts go through to the row beneath, which handles clicks, double clicks and
    // the context menu for its whole width.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    return texts;
}

} // namespace

OutputsDock::OutputsDock(LiveController& live, DestinationStore& destinations, EditCallback onEdit, QWidget* parent)
    : LiveDock(QStringLiteral("Outputs"), parent)
    , m_live(live)
    , m_destinations(destinations)
    , m_onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("outputsDock"));
    m_addButton = new DockButton(QStringLiteral("plus"), QStringLiteral("Add a destination"), this);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] {
        // No destination in the callback stands for adding a new one; edit() passes an existing
        // one.
        if (m_onEdit)
            m_onEdit(std::nullopt);
    });
    addAction(m_addButton);
    m_list = new DockList(2, 6, this);
    setContent(m_list);
    // Has to exist before the first refresh, which puts this row into the list and writes to its
    // labels and switch.
    m_recordingRow = makeRecordingRow();

    connect(&m_live, &LiveController::phaseChanged, this, &OutputsDock::refresh);
    connect(&m_live, &LiveController::outputsChanged, this, &OutputsDock::refresh);
    connect(&m_live, &LiveController::lastFailuresChanged, this, &OutputsDock::refresh);
    connect(&m_live, &LiveController::dualFormatChanged, this, &OutputsDock::refresh);
    connect(&m_live, &LiveController::settingsChanged, this, &OutputsDock::refresh);
    connect(&m_live, &LiveController::isRecordingChanged, this, &OutputsDock::refresh);
    connect(&m_destinations, &DestinationStore::destinationsChanged, this, &OutputsDock::refresh);
    connect(&m_destinations, &DestinationStore::enabledIDsChanged, this, &OutputsDock::refresh);
    connect(&m_destinations, &DestinationStore::streamKeysChanged, this, &OutputsDock::refresh);
    refresh();
}

int OutputsDock::megabytesPerMinute(const LiveSettings& settings)
{
    // The rates are per second: 6,000,000 for video and 160,000 for audio make 369,600,000 bits a
    // minute, or 46.2 million bytes, shown as 46 because the fraction is cut off. Working in
    // double keeps the product from overflowing an int.
    const double bits = double(LiveSettings::videoBitrate(settings.quality)) + double(settings.audioBitrate);
    return int(bits * 60 * 0.125 / 1'000'000);
}

OutputsDock::StateText OutputsDock::stateText(const StreamDestination& destination) const
{
    // While idle only the failures of a go-live that connected nothing
    // stay, until the next one, and only while their destination is on.
    const bool idle = m_live.phase() == Phase::idle;
    const bool enabled = m_destinations.enabledIDs().contains(destination.id);
    for (const LiveController::Output& output : idle ? m_live.lastFailures() : m_live.outputs()) {
        // Outside idle the switch is not asked, so an output that is still winding down shows its
        // state even when its destination is already off.
        if (output.id != destination.id || (idle && !enabled))
            continue;
        using Kind = LiveController::Output::State::Kind;
        switch (output.state.kind) {
        case Kind::connecting: return {QStringLiteral("CONNECTING…"), Theme::amber()};
        case Kind::live: return {QStringLiteral("LIVE · %1 kbps").arg(output.kbps), Theme::accent()};
        case Kind::failed: return {output.state.message, Theme::amber()};
        }
    }
    // Comes before the on and off texts, so a destination lacking its details says so even while
    // it is switched off.
    if (!m_destinations.isConfigured(destination))
        return {QStringLiteral("Needs a URL and key"), Theme::amber()};
    if (enabled)
        return {QStringLiteral("READY"), Theme::secondaryText()};
    return {QStringLiteral("OFF"), dockFaded(Theme::secondaryText(), 0.6)};
}

// Returns a copy, which stays valid when the store's list changes afterwards; an id no longer in
// the list gives nothing.
std::optional<StreamDestination> OutputsDock::stored(const QUuid& id) const
{
    for (const StreamDestination& destination : m_destinations.destinations())
        if (destination.id == id)
            return destination;
    return std::nullopt;
}

void OutputsDock::edit(const QUuid& id)
{
    const std::optional<StreamDestination> destination = stored(id);
    // The destination may have been removed since the row or its menu was made; then nothing
    // opens.
    if (destination && m_onEdit)
        m_onEdit(destination);
}

void OutputsDock::switchDestination(const StreamDestination& destination, bool on)
{
    // The choice is stored in every phase. While idle that is all that happens, and the same holds
    // for switching on while the stream connects.
    m_destinations.setEnabled(destination.id, on);
    const Phase phase = m_live.phase();
    // Not waited for: the controller publishes the output's state.
    if (phase == Phase::live) {
        if (on)
            m_live.startOutput(destination);
        else
            m_live.stopOutput(destination);
    } else if (phase == Phase::connecting && !on) {
        // A destination switched off while the stream connects must not go
        // live when its connection comes through.
        m_live.stopOutput(destination);
    }
}

void OutputsDock::deleteDestination(const QUuid& id)
{
    // The menu greys out Delete in this case, but that was decided when it opened; an output may
    // have started since.
    if (m_live.hasOutput(id))
        return;
    // The destination is gone at once; a key the keyring kept is reported.
    QCoro::connect(DestinationStore::keyErrorOf(m_destinations.remove(id)), this,
                   [this](const std::optional<DestinationStore::KeyError>& error) {
                       // Runs once the removal has finished, and not at all if the dock is
                       // destroyed before that.
                       if (error)
                           m_live.setMessage(QString::fromStdString(error->what()));
                   });
}

void OutputsDock::refresh()
{
    setDetail(QStringLiteral("%1 on").arg(m_destinations.enabledIDs().size()));
    const QList<StreamDestination>& destinations = m_destinations.destinations();
    const bool dual = m_live.dualFormat();

    // The rows can stay if their number, the format mode and the presence of the add button still
    // fit. The last test matters for an empty list: 0 rows match 0 destinations, yet without a
    // button the list still has to be built.
    bool sameRows = m_rows.size() == destinations.size() && m_rowsDual == dual && !m_emptyAdd == !destinations.isEmpty();
    // Order counts too: rows for A, B do not serve the destinations B, A. The loop ends at the
    // first difference.
    for (qsizetype i = 0; sameRows && i < destinations.size(); ++i)
        sameRows = m_rows[i].id == destinations[i].id;
    if (sameRows) {
        // Updating in place keeps the row widgets, and with them a press or a pending single
        // click, which a replaced row would lose.
        for (qsizetype i = 0; i < destinations.size(); ++i)
            showRow(m_rows[i], destinations[i]);
    } else {
        // Drops just the records; the old row widgets are still in the list and are disposed of by
        // setRows() below.
        m_rows.clear();
        m_rowsDual = dual;
        QList<QWidget*> rows;
        for (const StreamDestination& destination : destinations) {
            m_rows.append(makeRow(destination));
            rows.append(m_rows.last().row);
        }
        // Being in the new list as well as the old one spares this row from deletion, so the
        // pointers to its labels and switch stay good.
        rows.append(m_recordingRow);
        // The old button goes away with its holder in setRows(), so the pointer must not be kept.
        m_emptyAdd = nullptr;
        if (destinations.isEmpty()) {
            // Made without a parent, like the rows; setRows() gives it one.
            auto* holder = new QWidget;
            auto* padding = new QVBoxLayout(holder);
            padding->setContentsMargins(0, 4, 0, 0);
            auto* add = new WideAddButton(holder);
            add->setObjectName(QStringLiteral("addDestinationButton"));
            connect(add, &QAbstractButton::clicked, this, [this] {
                if (m_onEdit)
                    m_onEdit(std::nullopt);
            });
            padding->addWidget(add);
            m_emptyAdd = add;
            rows.append(holder);
        }
        m_list->setRows(rows);
    }
    showRecording();
}

OutputsDock::DestinationRow OutputsDock::makeRow(const StreamDestination& destination)
{
    DestinationRow made;
    made.id = destination.id;
    made.row = new DockRow;
    made.row->setObjectName(QStringLiteral("destinationRow"));
    made.tile = new PlatformTile(destination.platform, 20, true, made.row);
    made.row->items()->addWidget(made.tile);
    made.row->items()->addWidget(nameAndDetail(made.name, made.state, made.row), 1);

    // The callbacks below outlast the reference passed in, and the destination can be edited
    // meanwhile, so they capture its id alone.
    const QUuid id = destination.id;
    // The choice exists only in rows built in dual format, which is why refresh() rebuilds them
    // when that mode changes.
    if (m_live.dualFormat()) {
        made.formatChoice = new QWidget(made.row);
        auto* choice = new QHBoxLayout(made.formatChoice);
        choice->setContentsMargins(0, 0, 0, 0);
        choice->setSpacing(2);
        made.horizontal = new FormatButton(QStringLiteral("16:9"), made.formatChoice);
        made.vertical = new FormatButton(QStringLiteral("9:16"), made.formatChoice);
        choice->addWidget(made.horizontal);
        choice->addWidget(made.vertical);
        connect(made.horizontal, &QAbstractButton::clicked, this,
                [this, id] { m_destinations.setFormat(LiveFormat::horizontal, id); });
        connect(made.vertical, &QAbstractButton::clicked, this,
                [this, id] { m_destinations.setFormat(LiveFormat::vertical, id); });
        made.row->items()->addWidget(made.formatChoice);
    }

    made.onOff = miniSwitch(made.row);
    // clicked comes from the user's clicks and not from setChecked(), so showRow() can set the
    // switch without starting or stopping an output.
    connect(made.onOff, &QAbstractButton::clicked, this, [this, id](bool on) {
        if (const std::optional<StreamDestination> current = stored(id))
            switchDestination(*current, on);
    });
    made.row->items()->addWidget(made.onOff);

    connect(made.row, &DockRow::doubleClicked, this, [this, id] { edit(id); });
    made.row->setContextMenu([this, id](QMenu& menu) {
        menu.addAction(QStringLiteral("Edit…"), this, [this, id] { edit(id); });
        QAction* remove = menu.addAction(QStringLiteral("Delete"), this, [this, id] { deleteDestination(id); });
        // The builder runs anew for each opening of the menu, so this reflects the outputs at that
        // moment.
        remove->setEnabled(!m_live.hasOutput(id));
    });
    // The labels and switches were made blank; the same method that updates a row later fills it
    // the first time.
    showRow(made, destination);
    return made;
}

void OutputsDock::showRow(DestinationRow& row, const StreamDestination& destination)
{
    const bool on = m_destinations.enabledIDs().contains(destination.id);
    row.tile->setActive(on);
    row.name->setText(destination.displayName());
    setLabelColour(row.name, on ? Theme::white() : Theme::secondaryText());
    const StateText state = stateText(destination);
    row.state->setText(state.text);
    row.state->setToolTip(state.text);
    setLabelColour(row.state, state.colour);
    if (row.formatChoice) {
        const bool idle = m_live.phase() == Phase::idle;
        // The format can be chosen while idle alone; disabling the container disables both buttons
        // in it.
        row.formatChoice->setEnabled(idle);
        const QString help = idle ? QStringLiteral("Which stream this destination gets")
                                  : QStringLiteral("Fixed while you're live");
        for (QAbstractButton* button : {row.horizontal, row.vertical})
            button->setToolTip(help);
        // Covers the gap between the two buttons as well.
        row.formatChoice->setToolTip(help);
        // The buttons form no exclusive group and a click toggles just the one hit, so both are
        // set from the stored format.
        row.horizontal->setChecked(destination.format == LiveFormat::horizontal);
        row.vertical->setChecked(destination.format == LiveFormat::vertical);
    }
    row.onOff->setChecked(on);
}

DockRow* OutputsDock::makeRecordingRow()
{
    auto* row = new DockRow;
    row->setObjectName(QStringLiteral("recordingRow"));
    m_recordingTile = new IconTile(Theme::accent(), 20, row);
    m_recordingTile->setSymbol(QStringLiteral("record.circle"), 10);
    row->items()->addWidget(m_recordingTile);
    row->items()->addWidget(nameAndDetail(m_recordingTitle, m_recordingText, row), 1);
    m_recordingTitle->setText(QStringLiteral("Recording (VOD)"));
    m_recordingSwitch = miniSwitch(row);
    connect(m_recordingSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        // Switched off while a recording outlives its stream: it ends now,
        // and the next stream records as the user chose before.
        if (!on && m_live.phase() == Phase::idle && m_live.isRecording()) {
            m_live.stopLive();
            // The click has already turned the switch off, while the stored setting is unchanged.
            // This puts the switch back to that setting, and returning here keeps the setting from
            // being overwritten.
            showRecording();
            return;
        }
        // The settings are replaced as a whole, so a copy of the current ones carries the other
        // values over.
        LiveSettings settings = m_live.settings();
        settings.recordsVOD = on;
        m_live.setSettings(settings);
    });
    row->items()->addWidget(m_recordingSwitch);
    return row;
}

void OutputsDock::showRecording()
{
    const LiveSettings& settings = m_live.settings();
    m_recordingTile->setActive(settings.recordsVOD);
    setLabelColour(m_recordingTitle, settings.recordsVOD ? Theme::white() : Theme::secondaryText());
    // The second line tells what is happening now, while the tile, the title and the switch follow
    // the setting. The two can differ, as when a recording runs on after its stream.
    if (m_live.isRecording()) {
        m_recordingText->setText(QStringLiteral("REC"));
        setLabelColour(m_recordingText, Theme::accent());
    } else {
        // An estimate from the chosen quality and audio rate, not a measured size.
        m_recordingText->setText(QStringLiteral("≈ %1 MB / MIN").arg(megabytesPerMinute(settings)));
        setLabelColour(m_recordingText, Theme::secondaryText());
    }
    m_recordingSwitch->setChecked(settings.recordsVOD);
    // Locked while a stream connects or runs. A recording that goes on in idle leaves the switch
    // usable, which is how the user can end it.
    m_recordingSwitch->setEnabled(m_live.phase() == Phase::idle);
}

} // namespace olvo
