/*
 * Applies a voice effect to an audio clip by rendering a new file on a worker and pointing the
 * clip at it. A tile click finds the target clip and starts `apply`, a coroutine that waits for
 * `renderEffect` without blocking the window. When the file is ready it is registered as an asset
 * and the clip is changed in the store. Panel and store may both go away during the wait, so each
 * is checked afterwards. One flag, touched on the GUI thread, keeps a panel to one render at a
 * time.
 */
#include "editor/panels/VoiceEffectsPanel.h"

#include "document/EditorStore.h"
#include "document/ProjectEdits.h"
#include "document/VoiceEffects.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelEdits.h"
#include "editor/panels/PanelFiles.h"
#include "engine/AssetLibrary.h"
#include "engine/Theme.h"
#include "engine/VoiceFX.h"
#include "engine/WorkerTask.h"
#include "platform/system/TemporaryFiles.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace olvo {

namespace {

// Renders the effect under a partial name, then gives the complete file its
// name "fx-<effect>-<UUID>.caf". Blocking: runs on a worker. Throws what the
// render throws.
QUrl renderEffect(const QUrl& source, VoiceEffect effect, const TemporaryFiles* files)
{
    // The render writes to the partial path, so the final name never belongs to a half-written
    // file.
    PanelOutputFile output(*files, QStringLiteral("caf"));
    VoiceFX().render(source, effect, QUrl::fromLocalFile(output.partialPath()));
    const QString name = QStringLiteral("fx-%1-%2.caf").arg(rawValue(effect), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString path = output.publish(name, PanelOutputFile::Publish::exclusive);
    // An empty path means the naming failed. Throwing sends it down the same way as a render
    // error, and `apply` shows one message for both.
    if (path.isEmpty())
        throw std::runtime_error("the rendered file could not be named");
    return QUrl::fromLocalFile(path);
}

} // namespace

VoiceEffectsPanel::VoiceEffectsPanel(EditorStore& store, QWidget* parent)
    : VoiceEffectsPanel(store, Options{}, parent)
{
}

VoiceEffectsPanel::VoiceEffectsPanel(EditorStore& store, Options options, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Record a voiceover first,\nthen apply an effect to it"), QStringLiteral("mic.circle"), 176},
                    true, parent)
    , m_options(options)
{
    // Filled in once here, so later code can use the pointer without a null check.
    if (!m_options.files)
        m_options.files = &TemporaryFiles::shared();
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(14);
    m_title = makeTextLabel({}, studioFont(13, QFont::DemiBold), Theme::white(), this);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    QList<PanelChoice> tiles;
    for (VoiceEffect effect : allCases<VoiceEffect>())
        tiles.append({label(effect), symbol(effect)});
    // The clip is looked up at the click, not when the panel is built, as the selection changes in
    // between. The task that `apply` returns is dropped; a QCoro task starts at once and runs on
    // without it.
    m_tiles = new PanelTileRow(tiles, std::nullopt, [this](int index) {
        if (const std::optional<AudioClip> clip = targetClip())
            apply(allCases<VoiceEffect>()[std::size_t(index)], *clip);
    }, this);
    column->addWidget(m_tiles);

    m_rendering = new QWidget(this);
    auto* row = new QHBoxLayout(m_rendering);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto* spinner = new QProgressBar(m_rendering);
    spinner->setRange(0, 0); // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    row->addWidget(spinner);
    QLabel* rendering = makeTextLabel({}, studioFont(12), Theme::secondaryText(), m_rendering);
    rendering->setText(QStringLiteral("Rendering\u2026"));
    row->addWidget(rendering);
    row->addStretch(1);
    m_rendering->hide();
    column->addWidget(m_rendering);

    m_error = makeTextLabel({}, studioFont(12), QColor::fromRgbF(1.0f, 0.4f, 0.4f), this);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setContentsMargins(16, 0, 16, 0);
    m_error->hide();
    column->addWidget(m_error);
    refresh();
}

QString VoiceEffectsPanel::label(VoiceEffect effect)
{
    switch (effect) {
    case VoiceEffect::none: return QStringLiteral("None");
    case VoiceEffect::chipmunk: return QStringLiteral("Chipmunk");
    case VoiceEffect::deepVoice: return QStringLiteral("Deep");
    case VoiceEffect::robot: return QStringLiteral("Robot");
    case VoiceEffect::echo: return QStringLiteral("Echo");
    case VoiceEffect::megaphone: return QStringLiteral("Megaphone");
    case VoiceEffect::helium: return QStringLiteral("Helium");
    case VoiceEffect::giant: return QStringLiteral("Giant");
    }
    return {};
}

QString VoiceEffectsPanel::symbol(VoiceEffect effect)
{
    switch (effect) {
    case VoiceEffect::none: return QStringLiteral("nosign");
    case VoiceEffect::chipmunk: return QStringLiteral("hare");
    case VoiceEffect::deepVoice: return QStringLiteral("tortoise");
    case VoiceEffect::robot: return QStringLiteral("gearshape.2");
    case VoiceEffect::echo: return QStringLiteral("waveform.path.ecg");
    case VoiceEffect::megaphone: return QStringLiteral("megaphone");
    case VoiceEffect::helium: return QStringLiteral("balloon");
    case VoiceEffect::giant: return QStringLiteral("figure.stand");
    }
    return {};
}

QList<AudioClip> VoiceEffectsPanel::voiceClips() const
{
    QList<AudioClip> clips;
    for (const AudioClip& clip : m_store.project().audioClips) {
        if (clip.kind == AudioKind::voiceover || clip.kind == AudioKind::extracted)
            clips.append(clip);
    }
    return clips;
}

std::optional<AudioClip> VoiceEffectsPanel::targetClip() const
{
    // A selected audio clip wins whatever its kind. With music selected and a voiceover in the
    // project, the effect goes to the music; with nothing selected, to the voiceover.
    if (std::optional<AudioClip> selected = m_store.selectedAudio())
        return selected;
    const QList<AudioClip> voices = voiceClips();
    if (!voices.isEmpty())
        return voices.first();
    return std::nullopt;
}

// The clip is taken by value because the coroutine outlives the call: a reference to the click
// handler's local would dangle after the first wait.
QCoro::Task<> VoiceEffectsPanel::apply(VoiceEffect effect, AudioClip clip)
{
    // The flag is tested and set before the coroutine first suspends, so two clicks in a row can't
    // both pass.
    if (m_isRendering)
        co_return;
    setErrorMessage({});
    if (effect == VoiceEffect::none) {
        // Going back to the untreated sound needs no render, so it happens at once. A clip that
        // has no effect is left as it is and adds no undo step.
        m_store.mutateIfChanged([&clip](Project& project) { updateAudio(project, clip.id, &removeVoiceEffect); });
        co_return;
    }
    // Always from the untreated sound, so effects never stack.
    const std::shared_ptr<const MediaAsset> source = AssetLibrary::shared().asset(voiceEffectSource(clip));
    if (!source) {
        setErrorMessage(QStringLiteral("Couldn't find the source audio."));
        co_return;
    }
    setRendering(true);
    // The worker gets its own copies of the URL and the pointer and never touches the panel. The
    // `TemporaryFiles` object behind the pointer has to live until the render ends.
    const QUrl input = source->url();
    const TemporaryFiles* files = m_options.files;
    QPointer<VoiceEffectsPanel> self(this);
    QPointer<EditorStore> store(&m_store);
    const QFuture<QUrl> rendering = runOnWorker([input, effect, files] { return renderEffect(input, effect, files); });
    std::optional<QUrl> rendered;
    try {
        // Waiting rethrows what the worker threw. On failure `rendered` stays empty, which is what
        // the checks below go by.
        rendered = co_await rendering;
    } catch (const std::exception&) {
        // The renderer's own words are not shown.
    }
    // This needs the store but not the panel: closing the panel during a render still gives the
    // clip its effect.
    if (rendered && store) {
        const QString assetID = AssetLibrary::shared().registerAsset(*rendered);
        // A clip deleted meanwhile: nothing to change, no step.
        store->mutateIfChanged([&](Project& project) {
            // The edit looks the clip up by id in the current project, so changes made to it
            // during the render are kept. Writing back the copy in `clip` would undo them.
            updateAudio(project, clip.id, [&](AudioClip& c) { storeVoiceEffect(c, effect, assetID); });
        });
    }
    // From here on members are used, so a panel deleted during the wait has to stop here.
    if (!self)
        co_return;
    if (!rendered)
        self->setErrorMessage(QStringLiteral("Couldn't apply ") + label(effect) + QLatin1Char('.'));
    // The flag is cleared before the signal goes out, so a listener can start the next render
    // right away.
    self->setRendering(false);
    emit self->renderFinished();
}

void VoiceEffectsPanel::setRendering(bool rendering)
{
    // The flag and the row change together; the flag is what `apply` tests, the row is what the
    // user sees.
    m_isRendering = rendering;
    m_rendering->setVisible(rendering);
}

void VoiceEffectsPanel::setErrorMessage(const QString& message)
{
    m_errorMessage = message;
    m_error->setText(message);
    // An empty message hides the label, which is how `apply` clears the last error before a new
    // try.
    m_error->setVisible(!message.isEmpty());
}

void VoiceEffectsPanel::refreshContent()
{
    const std::optional<AudioClip> clip = targetClip();
    if (!clip)
        return;
    m_title->setText(clip->title);
    // The cast takes the effect's enum value as a tile index. It holds as long as the values start
    // at 0 and follow the order of `allCases`, which the tiles were built in.
    m_tiles->setSelected(int(clip->voiceEffect));
}

} // namespace olvo
