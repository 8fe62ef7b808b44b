/*
 * Shows the microphone and the further audio sources as rows, and sends what the user does to the
 * controller or the audio sources, whose signals then update the views. refresh compares the
 * source ids with the blocks it has, updates these in place or rebuilds the rows, and asks for the
 * microphones again. That lookup is a coroutine: it waits for the answer and gives it to
 * showMicrophones, which keeps it and refills a menu that is open. The microphone block has to be
 * made before the first refresh or lookup, because both use its widgets without a null check.
 */
#include "live/docks/AudioDock.h"

#include "engine/Theme.h"
#include "streaming/audio/LiveAudioSources.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/DockRow.h"
#include "live/docks/MicLevelViews.h"
#include "live/docks/SourceIcon.h"
#include "streaming/session/AudioLevelMeter.h"
#include "streaming/session/LiveController.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <cmath>

namespace olvo {

namespace {

// The microphone picker's face: the name and an up-down chevron, 4 apart.
class PickerFace final : public QAbstractButton {
public:
    explicit PickerFace(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFont(studioFont(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Changes just the colour of the name; the picker can still be clicked while muted.
    void setMuted(bool muted)
    {
        m_muted = muted;
        update();
    }

    // Wide enough for the whole name, the gap and the chevron. The smaller minimum below lets a
    // layout squeeze the face, and paintEvent then shortens the name.
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 4 + dockSymbolPixels(7), 20};
    }
    QSize minimumSizeHint() const override { return {dockSymbolPixels(7) + 16, 20}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int chevron = dockSymbolPixels(7);
        // The gap and the chevron take their room first; max keeps a very narrow face from giving
        // the text a negative width.
        const int textWidth = std::max(0, width() - 4 - chevron);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textWidth);
        painter.setFont(font());
        painter.setPen(m_muted ? Theme::secondaryText() : Theme::white());
        painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The chevron follows the text as drawn, not the right edge: a name 60 px wide puts it at
        // x = 64.
        const int x = fontMetrics().horizontalAdvance(shown) + 4;
        paintDockSymbol(painter, QRectF(x, 0, chevron, height()), QStringLiteral("chevron.up.chevron.down"), 7,
                        Theme::secondaryText());
    }

private:
    bool m_muted = false;
};

// Takes the menu over from the caller. popup returns at once, so the menu has to outlive this
// call, and WA_DeleteOnClose makes it delete itself when it closes.
void popUp(std::unique_ptr<QMenu> menu, QWidget* under)
{
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(under->mapToGlobal(QPoint(0, under->height() + 2)));
}

// The symbol and its colour show the present state, while the tool tip names what the next click
// does.
void showMute(DockButton* button, bool muted)
{
    DockButton::Look look;
    look.size = {22, 20};
    look.symbolPoints = 9;
    look.symbolColour = muted ? Theme::accent() : Theme::white();
    button->setLook(look);
    button->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.1.fill"));
    button->setToolTip(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
}

// The row has no parent yet; the caller's addLayout gives it one.
QHBoxLayout* headerRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

} // namespace

// ---- Volume row ------------------------------------------------------------------

VolumeRow::VolumeRow(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* speaker = new QLabel(this);
    speaker->setPixmap(symbolPixmap(QStringLiteral("speaker.fill"), dockSymbolPixels(8), Theme::secondaryText(),
                                    devicePixelRatioF()));
    row->addWidget(speaker);
    m_slider = new QSlider(Qt::Horizontal, this);
    // 1.5 × 1000 gives positions 0 to 1500, so one step is 0.1 % of level, finer than the whole
    // percent shown.
    m_slider->setRange(0, int(1.5 * stepsPerUnit));
    m_slider->setFixedHeight(14);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; border-radius: 1px; }"
                       "QSlider::sub-page:horizontal { background: %2; border-radius: 1px; }"
                       "QSlider::handle:horizontal { background: %3; width: 10px; margin: -4px 0; border-radius: 5px; }")
            .arg(cssColour(Theme::raised()), cssColour(Theme::accent()), cssColour(Theme::white())));
    m_slider->setTracking(true);
    row->addWidget(m_slider, 1);
    m_percent = makeTextLabel(percentText(0), monospacedFont(9), Theme::secondaryText(), this);
    // The fixed width keeps the slider from changing length as the text goes from "5%" to "150%".
    m_percent->setFixedWidth(32);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_percent);
    // Runs for moves of the slider by the user: position 1250 becomes 1.25, shows as "125%" and is
    // reported.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        const double volume = double(position) / stepsPerUnit;
        m_percent->setText(percentText(volume));
        emit volumeChanged(volume);
    });
}

void VolumeRow::setVolume(double volume)
{
    const int position = int(std::lround(volume * stepsPerUnit));
    if (position != m_slider->value()) {
        // Without the blocker, a level that comes from the audio sources would be sent back to
        // them as a new one. It also silences the handler that writes the percent label, hence the
        // setText below.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(position);
    }
    // Uses the level itself, not the slider position: 1.8 stops the slider at 1500, yet the label
    // reads "180%".
    m_percent->setText(percentText(volume));
}

// Read from the slider, so the level comes back in thousandths and at most 1.5: after
// setVolume(0.33333) it is 0.333.
double VolumeRow::volume() const
{
    return double(m_slider->value()) / stepsPerUnit;
}

QString VolumeRow::percentText(double volume)
{
    // NaN and infinity have no specified result in llround, so they show as "0%".
    if (!std::isfinite(volume))
        volume = 0;
    return QString::number(std::llround(volume * 100)) + QLatin1Char('%');
}

// ---- Dock ----------------------------------------------------------------------

AudioDock::AudioDock(LiveController& live, LiveAudioSources& audio, QWidget* parent)
    : LiveDock(QStringLiteral("Audio"), parent)
    , m_live(live)
    , m_audio(audio)
{
    setObjectName(QStringLiteral("audioDock"));
    m_add = new DockMenuButton(QStringLiteral("Add an audio source"), [this](QMenu& menu) { buildAddMenu(menu); },
                               this);
    addAction(m_add);

    m_list = new DockList(10, 10, this);
    setContent(m_list);
    m_micBlock = makeMicBlock();

    connect(&m_live, &LiveController::isMicMutedChanged, this, &AudioDock::showMicMute);
    connect(&m_audio, &LiveAudioSources::sourcesChanged, this, &AudioDock::refresh);
    connect(&m_audio, &LiveAudioSources::problemsChanged, this, &AudioDock::refresh);
    connect(&m_audio, &LiveAudioSources::micVolumeChanged, this,
            [this] { m_micVolume->setVolume(m_audio.micVolume()); });
    connect(&m_audio, &LiveAudioSources::micDeviceIDChanged, this, &AudioDock::refreshMicrophone);
    // The refresh that follows ends with the same request; if this lookup is still under way, that
    // one just marks it to be repeated.
    refreshMicrophone();
    refresh();
}

QString AudioDock::micName() const
{
    return m_micName;
}

QWidget* AudioDock::makeMicBlock()
{
    // Made without a parent; the first refresh hands it to m_list as the first row.
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("micBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QHBoxLayout* header = headerRow();
    m_micTile = new IconTile(Theme::green(), 20, block);
    m_micIcon = new MicLevelIcon(m_live.audioMeter(), 10, Theme::green());
    m_micTile->setGlyph(m_micIcon);
    header->addWidget(m_micTile);
    auto* picker = new PickerFace(block);
    picker->setObjectName(QStringLiteral("micPicker"));
    // m_micPicker is read at the click, when the assignment below has long run.
    connect(picker, &QAbstractButton::clicked, this, [this] { popUp(makeMicMenu(), m_micPicker); });
    picker->setText(m_micName); // until the sound server answers
    m_micPicker = picker;
    header->addWidget(picker, 1);
    m_micMute = new DockButton(QStringLiteral("speaker.wave.1.fill"), QStringLiteral("Mute"), block);
    connect(m_micMute, &QAbstractButton::clicked, this, [this] {
        // Not waited for here: the controller publishes the new state.
        m_live.toggleMicMute();
    });
    header->addWidget(m_micMute);
    column->addLayout(header);

    m_micBar = new MicLevelBar(m_live.audioMeter(), block);
    column->addWidget(m_micBar);

    m_micVolume = new VolumeRow(block);
    m_micVolume->setVolume(m_audio.micVolume());
    connect(m_micVolume, &VolumeRow::volumeChanged, this, [this](double volume) { m_audio.setMicVolume(volume); });
    column->addWidget(m_micVolume);
    // Gives the tile, icon, bar, picker and button their first mute state, so it has to come after
    // all of them are made.
    showMicMute();
    return block;
}

void AudioDock::showMicMute()
{
    const bool muted = m_live.isMicMuted();
    m_micTile->setActive(!muted);
    m_micIcon->setMuted(muted);
    m_micBar->setMuted(muted);
    // The cast holds because makeMicBlock assigns nothing but a PickerFace to m_micPicker.
    static_cast<PickerFace*>(m_micPicker)->setMuted(muted);
    showMute(m_micMute, muted);
}

// Asks the sound server on a worker and shows the answer in the dock, if it
// is still there; asks again when that was requested meanwhile.
struct MicrophoneLookup {
    // The pointer is taken by value, so the coroutine keeps its own copy, which turns null if the
    // dock is destroyed during the wait.
    static QCoro::Task<> run(QPointer<AudioDock> dock)
    {
        do {
            // Cleared before asking: a request that arrives during the wait sets it again and
            // brings another round.
            dock->m_askAgain = false;
            QFuture<LiveAudioSources::Microphones> asking = dock->m_audio.findMicrophones();
            LiveAudioSources::Microphones answer = co_await asking;
            // The dock may have gone during the wait, so none of its members may be touched before
            // this check.
            if (!dock)
                co_return;
            dock->showMicrophones(answer.current, std::move(answer.available));
        } while (dock->m_askAgain);
        // m_asking stays true through repeated rounds, so the signal comes once, after the last
        // answer. It is cleared before the signal so that a slot calling refreshMicrophone starts
        // a new lookup.
        dock->m_asking = false;
        emit dock->microphonesShown();
    }
};

QString AudioDock::askingText()
{
    return QStringLiteral("…");
}

void AudioDock::refreshMicrophone()
{
    // Requests during a lookup merge: three calls set the same flag and lead to one more round,
    // not three.
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    // Set before run, which executes at once up to its wait. If the answer were ready, the lookup
    // could end within the call, and setting the flag afterwards would leave it true and block
    // later requests.
    m_asking = true;
    MicrophoneLookup::run(QPointer<AudioDock>(this)); // not awaited: the answer shows when it comes
}

void AudioDock::showMicrophones(const std::optional<AudioDevice>& current, QList<LiveAudioSources::Device> available)
{
    // Without a current microphone the picker shows the general name, and no device name is kept
    // for fillAddMenu to leave out.
    m_micName = current ? current->description : QStringLiteral("Microphone");
    m_micDeviceName = current ? std::optional<QString>(current->name) : std::nullopt;
    m_micPicker->setText(m_micName);
    m_micPicker->updateGeometry();
    // Stored before the menus are filled again, since both fill functions read the list from here.
    m_microphones = std::move(available);
    // A menu that is open shows the answer too.
    if (m_addMenu && m_addMenu->isVisible()) {
        // Removes the entries but keeps the menu itself open, so the user sees the list change in
        // place.
        m_addMenu->clear();
        fillAddMenu(*m_addMenu);
    }
    if (m_micMenu && m_micMenu->isVisible()) {
        m_micMenu->clear();
        fillMicMenu(*m_micMenu);
    }
}

// Fills the menu from the last answer without waiting for the one just requested. The caller owns
// the menu; m_micMenu merely watches it, so that showMicrophones can refill it while it is
// visible.
std::unique_ptr<QMenu> AudioDock::makeMicMenu()
{
    refreshMicrophone();
    auto menu = std::make_unique<QMenu>();
    fillMicMenu(*menu);
    m_micMenu = menu.get();
    return menu;
}

void AudioDock::fillMicMenu(QMenu& menu)
{
    menu.addAction(QStringLiteral("System default"), this, [this] { m_audio.setMicDevice(std::nullopt); });
    menu.addSeparator();
    // No value means no answer has come yet. An empty list is an answer, and leaves the system
    // default as the sole choice.
    if (!m_microphones) {
        menu.addAction(askingText())->setEnabled(false);
        return;
    }
    for (const LiveAudioSources::Device& device : *m_microphones) {
        // Copied for the handler, because the next answer replaces the list that device refers to.
        const QString id = device.id;
        menu.addAction(device.name, this, [this, id] { m_audio.setMicDevice(id); });
    }
}

void AudioDock::buildAddMenu(QMenu& menu)
{
    refreshMicrophone();
    m_addMenu = &menu;
    fillAddMenu(menu);
}

void AudioDock::fillAddMenu(QMenu& menu)
{
    menu.addSection(QStringLiteral("Microphone or interface"));
    // Holds the names to leave out, compared with device.id below: with inputs a, b and c, the
    // microphone on a and a source on b, just c is offered.
    QSet<QString> inUse;
    if (m_micDeviceName)
        inUse.insert(*m_micDeviceName);
    bool desktop = false;
    for (const LiveAudioSource& source : m_audio.sources()) {
        if (source.deviceID)
            inUse.insert(*source.deviceID);
        // One desktop source is enough to disable the desktop entry at the end of the menu.
        desktop = desktop || source.kind == LiveAudioSource::Kind::desktop;
    }
    if (!m_microphones) {
        menu.addAction(askingText())->setEnabled(false);
    } else {
        // Tells an answer with nothing left to add, which gets its own disabled entry, from a list
        // with choices.
        bool offered = false;
        for (const LiveAudioSources::Device& device : *m_microphones) {
            if (inUse.contains(device.id))
                continue;
            menu.addAction(device.name, this, [this, device] { m_audio.addInput(device); });
            offered = true;
        }
        if (!offered)
            menu.addAction(QStringLiteral("No other inputs connected"))->setEnabled(false);
    }
    menu.addSeparator();
    QAction* desktopAudio = menu.addAction(QStringLiteral("Desktop audio (the computer's sound)"), this,
                                           [this] { m_audio.addDesktopAudio(); });
    desktopAudio->setEnabled(!desktop);
}

AudioDock::SourceBlock AudioDock::makeSourceBlock(const LiveAudioSource& source)
{
    SourceBlock made;
    made.id = source.id;
    made.block = new QWidget;
    made.block->setObjectName(QStringLiteral("audioSourceBlock"));
    auto* column = new QVBoxLayout(made.block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QHBoxLayout* header = headerRow();
    const bool desktop = source.kind == LiveAudioSource::Kind::desktop;
    made.tile = new IconTile(desktop ? Theme::blue() : Theme::green(), 20, made.block);
    made.tile->setSymbol(desktop ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("mic.fill"), 9);
    header->addWidget(made.tile);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    made.name = makeDockLabel(source.name, studioFont(11, QFont::Medium), Theme::white(), made.block);
    texts->addWidget(made.name);
    made.problem = makeTextLabel(QString(), studioFont(9), Theme::amber(), made.block);
    made.problem->setWordWrap(true);
    // Ignored keeps a long problem text from asking for more width; it wraps within what the name
    // column gets.
    made.problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // At most two lines; what is longer is cut off.
    made.problem->setMaximumHeight(2 * made.problem->fontMetrics().lineSpacing());
    made.problem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(made.problem);
    header->addLayout(texts, 1);

    made.mute = new DockButton(QStringLiteral("speaker.wave.1.fill"), QStringLiteral("Mute"), made.block);
    header->addWidget(made.mute);
    made.remove = new DockButton(QStringLiteral("minus"), QStringLiteral("Remove"), made.block);
    DockButton::Look removeLook;
    removeLook.symbolPoints = 9;
    removeLook.symbolColour = Theme::secondaryText();
    made.remove->setLook(removeLook);
    header->addWidget(made.remove);
    column->addLayout(header);

    made.volume = new VolumeRow(made.block);
    column->addWidget(made.volume);

    // The handlers keep the id and not the source, whose reference need not stay valid until a
    // click.
    const QUuid id = source.id;
    connect(made.mute, &QAbstractButton::clicked, this, [this, id] {
        // Looks the source up at the click, so the toggle starts from its present mute state. If
        // the id is no longer listed, nothing happens.
        for (const LiveAudioSource& current : m_audio.sources())
            if (current.id == id) {
                m_audio.setMuted(!current.isMuted, id);
                return;
            }
    });
    connect(made.remove, &QAbstractButton::clicked, this, [this, id] { m_audio.removeSource(id); });
    connect(made.volume, &VolumeRow::volumeChanged, this, [this, id](double volume) { m_audio.setVolume(volume, id); });
    // Replaces the mute button's starting look and fills in the texts. The slider is already
    // connected, but setVolume blocks its signal, so the first level is not reported as a change.
    showSource(made, source);
    return made;
}

void AudioDock::showSource(SourceBlock& block, const LiveAudioSource& source)
{
    block.tile->setActive(!source.isMuted);
    block.name->setText(source.name);
    setLabelColour(block.name, source.isMuted ? Theme::secondaryText() : Theme::white());
    // A source without a problem yields an empty string, which hides the label and gives its room
    // back to the name.
    const QString problem = m_audio.problems().value(source.id);
    block.problem->setText(problem);
    block.problem->setVisible(!problem.isEmpty());
    showMute(block.mute, source.isMuted);
    block.volume->setVolume(source.volume);
}

void AudioDock::refresh()
{
    const QList<LiveAudioSource>& sources = m_audio.sources();
    // The microphone counts as one, so two further sources show "3".
    setDetail(QString::number(sources.size() + 1));

    // The check for rows matters on the first run: with no sources, 0 blocks would equal 0
    // sources, and the microphone block would never reach the list.
    bool sameBlocks = !m_list->rows().isEmpty() && m_blocks.size() == sources.size();
    // Compares position by position, so the same sources in another order also cause a rebuild.
    for (qsizetype i = 0; sameBlocks && i < sources.size(); ++i)
        sameBlocks = m_blocks[i].id == sources[i].id;
    if (sameBlocks) {
        // Changed in place, so that a slider being dragged stays in hand.
        for (qsizetype i = 0; i < sources.size(); ++i)
            showSource(m_blocks[i], sources[i]);
    } else {
        // Drops the pointers, not the widgets. The microphone block is used again as the first
        // row, while source blocks are made anew, even for sources that stayed.
        m_blocks.clear();
        QList<QWidget*> rows{m_micBlock};
        for (const LiveAudioSource& source : sources) {
            m_blocks.append(makeSourceBlock(source));
            rows.append(m_blocks.last().block);
        }
        m_list->setRows(rows);
    }
    // A source added or removed may be the microphone that was in use.
    refreshMicrophone();
}

} // namespace olvo
