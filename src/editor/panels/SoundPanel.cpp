/*
 * Adds sounds to the project from three sources: a picked audio file, a generated tone or a
 * microphone recording. All three end alike: the file is registered with the asset library and a
 * clip made from its id goes to appendOnFreeLane. Import is a coroutine that copies and measures
 * on workers before it edits the store, whereas tones and finished recordings are added directly.
 * The recorder's signals drive the record button, caption and halo, and refreshContent rebuilds
 * the list of clips when the project's sounds change.
 */
#include "editor/panels/SoundPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/EffectTones.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelEdits.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/PanelFiles.h"
#include "engine/AssetLibrary.h"
#include "engine/Theme.h"
#include "engine/WorkerTask.h"
#include "platform/media/MediaAsset.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/import/FileCopy.h"
#include "studio/import/MediaImport.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace olvo {

namespace {

// Used for the generated tones; imports and recordings do not go through it.
constexpr double kSampleRate = 44100;
// How often a tab without a microphone looks for one again.
constexpr int kMicrophoneLookMs = 2000;

QList<QUrl> chooseAudioFile(QWidget* parent)
{
    const QUrl url = QFileDialog::getOpenFileUrl(parent, QStringLiteral("Import audio file"), QUrl(),
                                                 QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.caf *.aif *.aiff "
                                                                "*.flac *.ogg *.opus)"));
    // A cancelled dialog yields an empty URL, which becomes an empty list and ends importAudio at
    // once.
    return url.isEmpty() ? QList<QUrl>() : QList<QUrl>{url};
}

// The extension the copy keeps: the picked file's, when it is a plain word.
QString copyExtension(const QUrl& url)
{
    // The suffix is what follows the last dot: "take.1.mp3" gives "mp3". A name without a dot
    // gives an empty suffix, which fails the pattern and becomes "audio".
    const QString suffix = QFileInfo(url.fileName()).suffix();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,12}$"));
    return plain.match(suffix).hasMatch() ? suffix : QStringLiteral("audio");
}

// An empty path is the mark of failure; runImport tests the path and reads the reason only then.
struct ImportedCopy {
    QString path;
    QString failure; // the reason, in the file system's words
};

// Copies the picked file under a partial name, then names the complete copy
// "audio-<UUID>.<extension>". Blocking: runs on a worker.
ImportedCopy copyAudio(const QUrl& url, const TemporaryFiles* files)
{
    const QString extension = copyExtension(url);
    // Copy errors and standard exceptions are turned into failure texts here, so the awaiting
    // import gets a result it can test instead of an exception.
    try {
        // Each call makes a new UUID, so partial files of imports running side by side get
        // different names.
        const QString partial = FileCopy::copy(url, files->folder(), [&extension] {
            return QStringLiteral("partial-%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), extension);
        });
        const QString name = QStringLiteral("audio-%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), extension);
        const QString path = publishTemporaryFile(partial, name, PublishMode::exclusive);
        if (path.isEmpty())
            return {{}, QStringLiteral("the copy could not be named")};
        return {path, {}};
    } catch (const FileCopy::CopyError& error) {
        switch (error.kind()) {
        case FileCopy::CopyError::Kind::notLocalFile: return {{}, QStringLiteral("not a file on this computer")};
        case FileCopy::CopyError::Kind::notRegularFile: return {{}, QStringLiteral("not a regular file")};
        // Leaves the switch for the general answer below, which prefers the error's own detail
        // when there is one.
        case FileCopy::CopyError::Kind::failed: break;
        }
        return {{}, error.detail().isEmpty() ? QStringLiteral("the copy failed") : error.detail()};
    } catch (const std::exception& error) {
        return {{}, QString::fromUtf8(error.what())};
    }
}

// The length of the sound in the file, when it has any. Blocking.
std::optional<double> audioLength(const QString& assetID)
{
    // A length alone does not prove there is sound: a silent video has one too, so the audio
    // tracks are checked as well.
    const AssetLibrary::Probe probe = AssetLibrary::shared().probe(assetID);
    if (!probe.seconds)
        return std::nullopt;
    try {
        const std::shared_ptr<const MediaAsset> asset = AssetLibrary::shared().asset(assetID);
        if (!asset || asset->tracks(MediaType::audio).empty())
            return std::nullopt;
    } catch (const std::exception&) {
        // A file that cannot be opened is treated like one without sound, and runImport reports
        // both with the same sentence.
        return std::nullopt;
    }
    return probe.seconds;
}

// Runs an import to its end even when the panel goes away meanwhile.
QCoro::Task<> runImport(QUrl url, const TemporaryFiles* files, QPointer<EditorStore> store,
                        std::function<void(const QString&)> report)
{
    // The display name is for messages. The title goes on the clip and loses only the last
    // extension, so "My.Song.mp3" becomes "My.Song".
    const QString name = MediaImport::displayName(url);
    const QString title = QFileInfo(url.fileName()).completeBaseName();
    // The worker uses the files object even after the panel is gone, so that object must outlive
    // the import. The URL is captured by value for the same reason.
    const QFuture<ImportedCopy> copying = runOnWorker([url, files] { return copyAudio(url, files); });
    const ImportedCopy copy = co_await copying;
    if (copy.path.isEmpty()) {
        report(QStringLiteral("Couldn't import \u201C%1\u201D \u2014 %2").arg(name, copy.failure));
        co_return;
    }
    const QString assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(copy.path));
    const QFuture<std::optional<double>> measuring = runOnWorker([assetID] { return audioLength(assetID); });
    const std::optional<double> seconds = co_await measuring;
    if (!seconds) {
        // This deletes the panel's own copy; the file the user picked is left alone.
        QFile::remove(copy.path);
        report(QStringLiteral("Couldn't import \u201C%1\u201D \u2014 it holds no sound").arg(name));
        co_return;
    }
    if (!store)
        co_return;
    // The playhead is read after both waits, so the clip lands where the playhead stands when the
    // import ends, not where it stood at the pick.
    appendOnFreeLane(*store, newAudioClip(assetID, AudioKind::music, title, {store->playhead(), *seconds}));
}

// The record button over a halo that grows with the input level.
class RecordHalo : public QWidget {
public:
    explicit RecordHalo(QWidget* parent)
        : QWidget(parent)
    {
        // Matches the largest diameter that paintEvent allows, so the circle is not cut off at top
        // or bottom.
        setFixedHeight(110);
    }
    void setLevel(float level)
    {
        // Clamped so that an input level outside 0 to 1 can neither shrink the halo below its
        // resting size nor upset the drawing.
        m_level = std::clamp(level, 0.0f, 1.0f);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Silence gives 84 px and a level of 0.5 gives 104; from 0.65 upwards the limit of 110
        // holds.
        const double diameter = std::min(84.0 + 40.0 * m_level, 110.0);
        QColor halo = Theme::accent();
        halo.setAlphaF(0.25f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(QRectF(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2, diameter, diameter));
    }

private:
    float m_level = 0;
};

} // namespace

SoundPanel::SoundPanel(EditorStore& store, QWidget* parent)
    : SoundPanel(store, Options{}, parent)
{
}

SoundPanel::SoundPanel(EditorStore& store, Options options, QWidget* parent)
    : ToolPanelBase(store, {QString(), QString(), std::nullopt}, true, parent)
    , m_options(options)
    , m_chooser(&chooseAudioFile)
{
    // The order matters: the recorder falls back to the panel's folder, so that has to be settled
    // first, and both must be set before the recorder is built from these options. A caller who
    // sets only the panel's folder thus gets imports, tones and recordings in one place.
    if (!m_options.files)
        m_options.files = &TemporaryFiles::shared();
    if (!m_options.recorder.files)
        m_options.recorder.files = m_options.files;
    m_recorder = new VoiceoverRecorder(m_options.recorder, this);

    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(14);
    QList<PanelChoice> tabs;
    for (Tab tab : allCases<Tab>())
        tabs.append({rawValue(tab), QString()});
    // Chips follow the order of allCases, so an index names its tab. setTab relies on the reverse,
    // casting the enum value to a chip index.
    m_tabs = new PanelChipRow(tabs, 0, [this](int index) { setTab(allCases<Tab>()[std::size_t(index)]); }, this);
    column->addWidget(m_tabs);
    m_music = buildMusicTab();
    column->addWidget(m_music);
    m_effects = buildEffectsTab();
    column->addWidget(m_effects);
    m_voiceover = buildVoiceoverTab();
    column->addWidget(m_voiceover);

    connect(m_recorder, &VoiceoverRecorder::isRecordingChanged, this, &SoundPanel::showRecorder);
    connect(m_recorder, &VoiceoverRecorder::permissionDeniedChanged, this, &SoundPanel::showRecorder);
    // Quitting saves the project before the window (and this panel) goes:
    // a recording still running is stopped and inserted before that save.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SoundPanel::keepRecording);
    // Without a microphone the tab says so, and looks again now and then.
    m_microphoneWatch = new QTimer(this);
    m_microphoneWatch->setInterval(kMicrophoneLookMs);
    // The tick checks visibility itself, because the timer keeps running while the panel is hidden
    // or another tab is open; the microphone is then left alone.
    connect(m_microphoneWatch, &QTimer::timeout, this, [this] {
        if (isVisible() && m_voiceover->isVisible())
            m_recorder->lookForMicrophone();
    });
    // The cast relies on buildVoiceoverTab having stored a RecordHalo in m_halo, so the tabs must
    // be built before this connection can fire.
    connect(m_recorder, &VoiceoverRecorder::levelChanged, this,
            [this](float level) { static_cast<RecordHalo*>(m_halo)->setLevel(level); });
    setTab(Tab::music);
    // Called directly because no recorder signal has come yet. It touches the prompt, the record
    // button and the timer, so all of them must exist by now.
    showRecorder();
    refresh();
}

// The recorder is a child object, and children are deleted only after this body has run, so it can
// still be stopped here. The store must still be alive too, since a kept recording is inserted
// into it.
SoundPanel::~SoundPanel()
{
    keepRecording();
}

// Reached both on quitting and from the destructor. Once the first call has stopped the recorder,
// the second finds nothing running, so the recording is inserted once.
void SoundPanel::keepRecording()
{
    if (m_recorder->isRecording()) {
        // stop() may return nothing, in which case no clip is added.
        if (const std::optional<VoiceoverRecorder::Recording> recording = m_recorder->stop())
            insertRecording(*recording);
    }
}

QWidget* SoundPanel::buildMusicTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_import = new PanelActionButton(QStringLiteral("Import audio file"), QStringLiteral("square.and.arrow.down"), false,
                                     [this] {
                                         // The chooser is a replaceable function; an empty one
                                         // acts like a cancelled dialog.
                                         const QList<QUrl> urls = m_chooser ? m_chooser(this) : QList<QUrl>();
                                         importAudio(urls);
                                     }, tab);
    layout->addWidget(m_import);
    m_message = makeTextLabel(QString(), studioFont(12), QColor::fromRgbF(1.0f, 0.4f, 0.4f), tab);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setContentsMargins(16, 0, 16, 0);
    m_message->hide();
    layout->addWidget(m_message);
    m_musicPrompt = new PanelPrompt(QStringLiteral("Imported music lands on the sound lane\nat the playhead"),
                                    QStringLiteral("music.note"), tab);
    layout->addWidget(m_musicPrompt);
    m_rowsBox = new QWidget(tab);
    // rebuildRows casts this box's layout to QVBoxLayout without a check, so the type must not
    // change here alone.
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    layout->addWidget(m_rowsBox);
    return tab;
}

QWidget* SoundPanel::buildEffectsTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    QList<PanelChoice> tiles;
    for (const EffectTone& tone : effectTones())
        tiles.append({tone.name, QStringLiteral("waveform")});
    // Tiles follow the order of effectTones(), so the index leads back to the tone, whose name
    // addTone then looks up.
    m_tones = new PanelTileRow(tiles, std::nullopt, [this](int index) { addTone(effectTones()[index].name); }, tab);
    layout->addWidget(m_tones);
    return tab;
}

QWidget* SoundPanel::buildVoiceoverTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_micPrompt = new PanelPrompt(QStringLiteral("No microphone could be opened.\nConnect one to record."),
                                  QStringLiteral("mic.slash"), tab);
    layout->addWidget(m_micPrompt);
    // Holds everything needed for recording, so that showRecorder can exchange it as a whole with
    // the microphone prompt; one of the two is shown at a time.
    m_recordBox = new QWidget(tab);
    auto* box = new QVBoxLayout(m_recordBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(14);
    m_halo = new RecordHalo(m_recordBox);
    auto* haloLayout = new QHBoxLayout(m_halo);
    haloLayout->setContentsMargins(0, 0, 0, 0);
    // Only the symbol changes later: showRecorder takes this face from the button, swaps the
    // microphone for a stop sign and keeps the colours and sizes.
    PanelFaceButton::Face face;
    face.symbol = QStringLiteral("mic.fill");
    face.symbolSize = 19;
    face.fill = Theme::accent();
    face.content = Theme::white();
    face.radius = 26;
    // Centred in a halo of at least 84 px, the 52 px button leaves a ring of 16 px visible even in
    // silence.
    m_record = new PanelFaceButton(face, {52, 52}, m_halo);
    m_record->setFixedSize(52, 52);
    connect(m_record, &QAbstractButton::clicked, this, [this] { toggleRecording(); });
    haloLayout->addWidget(m_record, 0, Qt::AlignCenter);
    box->addWidget(m_halo);
    m_caption = makeTextLabel(QString(), studioFont(12), Theme::secondaryText(), m_recordBox);
    m_caption->setAlignment(Qt::AlignCenter);
    box->addWidget(m_caption);
    layout->addWidget(m_recordBox);
    return tab;
}

// Tabs are hidden rather than destroyed, and the recorder is not touched, so a recording goes on
// while another tab is open.
void SoundPanel::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs->setSelected(int(tab));
    m_music->setVisible(tab == Tab::music);
    m_effects->setVisible(tab == Tab::effects);
    m_voiceover->setVisible(tab == Tab::voiceover);
}

QCoro::Task<> SoundPanel::importAudio(QList<QUrl> urls)
{
    // Returning before the message is cleared means that a cancelled dialog leaves the last
    // failure readable.
    if (urls.isEmpty())
        co_return;
    setMessage({});
    // Every argument a named value: g++ 12 mishandles temporaries made
    // inside a co_await expression.
    const QPointer<SoundPanel> self(this);
    const QPointer<EditorStore> store(&m_store);
    // Holds the panel weakly: a failure that arrives after the panel was closed is dropped instead
    // of reaching a deleted label.
    const std::function<void(const QString&)> report = [self](const QString& message) {
        if (self)
            self->setMessage(message);
    };
    // Only the first URL is imported, even when the list holds more.
    QCoro::Task<> import = runImport(urls.first(), m_options.files, store, report);
    // The panel may be deleted during this wait, so no member may be used after it. What the
    // import still needs was handed over as separate values.
    co_await import;
}

void SoundPanel::addTone(const QString& name)
{
    const std::optional<EffectTone> tone = effectTone(name);
    // An unknown name, like a tone file that cannot be made below, ends the call without a change
    // to the project or a message.
    if (!tone)
        return;
    const std::optional<QUrl> file = makeToneFile(tone->frequency, tone->duration, kSampleRate, *m_options.files);
    if (!file)
        return;
    const QString assetID = AssetLibrary::shared().registerAsset(*file);
    appendOnFreeLane(m_store, newAudioClip(assetID, AudioKind::soundEffect, tone->name, {m_store.playhead(), tone->duration}));
}

// One button serves both directions, so the recorder's state decides: a running recording is
// stopped and inserted, otherwise a new one is started.
QCoro::Task<> SoundPanel::toggleRecording()
{
    if (m_recorder->isRecording()) {
        if (const std::optional<VoiceoverRecorder::Recording> recording = m_recorder->stop())
            insertRecording(*recording);
        co_return;
    }
    // Noted before the start because the playhead may move while recording; insertRecording places
    // the clip here, not where the playhead is at the stop.
    m_recordingStart = m_store.playhead();
    // A refusal shows through permissionDenied; a failed start leaves the
    // recorder idle.
    co_await m_recorder->start();
}

void SoundPanel::insertRecording(const VoiceoverRecorder::Recording& recording)
{
    const QString assetID = AssetLibrary::shared().registerAsset(recording.url);
    appendOnFreeLane(m_store, newAudioClip(assetID, AudioKind::voiceover, QStringLiteral("Voiceover"),
                                           {m_recordingStart, recording.duration}));
}

void SoundPanel::openVolume(const QUuid& clipID)
{
    // The selection comes first, so the clip is already the selected one when the volume tool's
    // panel is requested.
    m_store.setSelection(Selection::audio(clipID));
    m_store.setPanel(ToolPanel::forTool(EditorTool::volume));
}

void SoundPanel::deleteClip(const QUuid& clipID)
{
    // An id that is no longer in the project matches nothing and leaves the list as it was, which
    // is why the variant for edits that may change nothing is used.
    m_store.mutateIfChanged([&clipID](Project& project) {
        project.audioClips.removeIf([&](const AudioClip& clip) { return clip.id == clipID; });
    });
}

QString SoundPanel::message() const
{
    return m_message->text();
}

void SoundPanel::setMessage(const QString& message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

// Derives the whole tab from the recorder's two flags, so it can run after either signal and as
// often as needed.
void SoundPanel::showRecorder()
{
    const bool denied = m_recorder->permissionDenied();
    m_micPrompt->setVisible(denied);
    m_recordBox->setVisible(!denied);
    // The watch lasts only while access is denied. A further call in that state restarts the
    // interval, and the first call after a microphone is found stops it.
    if (denied)
        m_microphoneWatch->start();
    else
        m_microphoneWatch->stop();
    const bool recording = m_recorder->isRecording();
    PanelFaceButton::Face face = m_record->face();
    face.symbol = recording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
    m_record->setFace(face);
    m_record->setAccessibleName(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
    m_caption->setText(recording ? QStringLiteral("Recording \u2014 tap to stop") : QStringLiteral("Tap to record from the playhead"));
}

void SoundPanel::rebuildRows()
{
    // Each title was created with its row's widget as parent, so deleting that widget also removes
    // the icon, labels and buttons and takes the row out of the layout.
    for (const Row& row : std::as_const(m_rows))
        delete row.title->parentWidget();
    m_rows.clear();
    auto* layout = static_cast<QVBoxLayout*>(m_rowsBox->layout());
    for (const AudioClip& clip : std::as_const(m_shownClips)) {
        auto* widget = new QWidget(m_rowsBox);
        auto* row = new QHBoxLayout(widget);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(10);
        Row controls;
        controls.clipID = clip.id;
        // Only voiceovers get the microphone; music and sound effects share the note.
        controls.symbol = clip.kind == AudioKind::voiceover ? QStringLiteral("mic") : QStringLiteral("music.note");
        auto* icon = new QLabel(widget);
        // Drawn for the screen's pixel ratio, so the icon stays sharp on high-density displays.
        icon->setPixmap(symbolPixmap(controls.symbol, 16, Theme::green(), devicePixelRatioF()));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        controls.title = makeTextLabel(clip.title, studioFont(13, QFont::Medium), Theme::white(), widget);
        // A long title wraps (a word too long for the row is clipped) rather
        // than widening the row past the pane.
        controls.title->setWordWrap(true);
        controls.title->setMinimumWidth(1);
        controls.duration = makeTextLabel(secondsFormat(clip.timelineRange.duration), studioFont(11), Theme::secondaryText(), widget);
        texts->addWidget(controls.title);
        texts->addWidget(controls.duration);
        // The stretch gives the texts all spare width, which keeps the two buttons at the trailing
        // edge.
        row->addLayout(texts, 1);
        PanelFaceButton::Face face;
        face.symbol = QStringLiteral("slider.horizontal.3");
        face.symbolSize = 14;
        face.fill = Qt::transparent;
        face.content = Theme::white();
        controls.volume = new PanelFaceButton(face, {29, 29}, widget);
        controls.volume->setFixedSize(29, 29);
        // The id is copied into the handler, since clip refers to an element of m_shownClips,
        // which a later refresh replaces.
        connect(controls.volume, &QAbstractButton::clicked, this, [this, id = clip.id] { openVolume(id); });
        row->addWidget(controls.volume);
        // The same face is reused for the second button, so it keeps the symbol size and
        // transparent fill set above.
        face.symbol = QStringLiteral("trash");
        face.content = QColor::fromRgbF(1.0f, 0.4f, 0.4f);
        controls.remove = new PanelFaceButton(face, {29, 29}, widget);
        controls.remove->setFixedSize(29, 29);
        connect(controls.remove, &QAbstractButton::clicked, this, [this, id = clip.id] { deleteClip(id); });
        row->addWidget(controls.remove);
        layout->addWidget(widget);
        m_rows.append(controls);
    }
}

void SoundPanel::refreshContent()
{
    const QList<AudioClip>& clips = m_store.project().audioClips;
    // Edits elsewhere in the project leave this list equal, and the rows then stay as they are.
    // The size test also catches rows that do not match the list; with no clips at all, both tests
    // are false and nothing is built.
    if (clips != m_shownClips || m_rows.size() != clips.size()) {
        // Stored before the rebuild, because rebuildRows reads this copy and not the project.
        m_shownClips = clips;
        rebuildRows();
    }
    // The prompt and the list exclude each other, so the hint returns once the last sound is
    // deleted.
    m_musicPrompt->setVisible(clips.isEmpty());
    m_rowsBox->setVisible(!clips.isEmpty());
}

} // namespace olvo
