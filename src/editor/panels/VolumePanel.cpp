/*
 * Sets the loudness of the selected clip, with one form for video clips and another for audio
 * clips, and can split a video clip's sound off into an audio clip of its own. Sliders write live
 * edits to the store, and `refreshContent` picks the form and reads the values back. Extraction is
 * a coroutine: it waits for a file, then adds the new clip and silences the old one in a single
 * change. The panel or the store may be gone after that wait, so both are held weakly.
 */
#include "editor/panels/VolumePanel.h"

#include "document/EditorStore.h"
#include "document/Lanes.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelEdits.h"
#include "engine/AssetLibrary.h"
#include "engine/AudioExtractor.h"
#include "platform/media/MediaTime.h"

#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace olvo {

namespace {

void silence(VideoClip& clip)
{
    // Replaces the whole animated number, not just its base. Keyframes left in place would go on
    // driving the volume.
    clip.volume = AnimatedNumber{0.0};
}

} // namespace

VolumePanel::VolumePanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to change its volume"), QStringLiteral("speaker.wave.2"), std::nullopt},
                    false, parent)
{
    QVBoxLayout* column = contentColumn();
    // Each form brings its own margins and one of the two is visible at a time, so the column adds
    // no gap.
    column->setSpacing(0);

    m_videoForm = new QWidget(this);
    auto* video = new QVBoxLayout(m_videoForm);
    video->setContentsMargins(0, 16, 0, 16);
    video->setSpacing(16);
    // The scale runs from 0 to 2 with 1 as neutral, so the text goes from 0% to 200% and the
    // unchanged volume reads 100%.
    m_videoVolume = new ClipPropertySlider(store, ClipProperty::volume, QStringLiteral("Volume"), 0, 2, 1.0,
                                           &VolumePanel::percentText, m_videoForm);
    // Takes the place of the toggle the slider set for itself, so the diamond goes through the
    // panel's own method.
    m_videoVolume->setKeyframeToggle([this] { toggleVolumeKeyframe(); });
    video->addWidget(m_videoVolume);
    m_mute = new PanelActionButton(QStringLiteral("Mute"), QStringLiteral("speaker.slash"), false, [this] { mute(); }, m_videoForm);
    video->addWidget(m_mute);
    m_extract = new PanelActionButton(QStringLiteral("Extract audio"), QStringLiteral("waveform.badge.minus"), false,
                                      [this] { extractAudio(); }, m_videoForm);
    video->addWidget(m_extract);
    column->addWidget(m_videoForm);

    m_audioForm = new QWidget(this);
    auto* audio = new QVBoxLayout(m_audioForm);
    audio->setContentsMargins(0, 12, 0, 0);
    audio->setSpacing(14);
    auto seconds = [](double value) { return QString::asprintf("%.1fs", value); };
    // Null stands for the volume here, as it is an animated number and not a plain double that a
    // member pointer could name.
    m_audioVolume = audioSlider(QStringLiteral("Volume"), 2, 1.0, nullptr, &VolumePanel::percentText);
    audio->addWidget(m_audioVolume);
    m_fadeIn = audioSlider(QStringLiteral("Fade in"), 5, 0, &AudioClip::fadeIn, seconds);
    audio->addWidget(m_fadeIn);
    m_fadeOut = audioSlider(QStringLiteral("Fade out"), 5, 0, &AudioClip::fadeOut, seconds);
    audio->addWidget(m_fadeOut);
    column->addWidget(m_audioForm);

    m_alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Extract audio"), QString(), QMessageBox::NoButton, this);
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // However the alert goes, the message goes with it.
    connect(m_alert, &QDialog::finished, this, [this] { m_message.reset(); });
    // Picks the form for the current selection; both forms and their sliders must exist by now.
    refresh();
}

PanelSlider* VolumePanel::audioSlider(const QString& title, double maximum, double neutral, double AudioClip::*field,
                                      PanelSlider::Format format)
{
    // `field` null: the volume's base value.
    auto get = [this, field] {
        const std::optional<AudioClip> clip = m_store.selectedAudio();
        if (!clip)
            return 0.0;
        return field ? (*clip).*field : clip->volume.base;
    };
    auto set = [this, field](double value) {
        const std::optional<AudioClip> clip = m_store.selectedAudio();
        if (!clip)
            return;
        // `selectedAudio` returns a copy, so writing to it would change nothing in the project.
        // The matching clip is changed in a copy of the project, which is then handed back whole.
        Project copy = m_store.project();
        for (AudioClip& c : copy.audioClips) {
            if (c.id == clip->id) {
                if (field)
                    c.*field = value;
                else
                    c.volume.base = value;
            }
        }
        m_store.applyLiveEdit(std::move(copy));
    };
    auto* slider = new PanelSlider(title, {get, set}, 0, maximum, neutral, std::move(format), m_audioForm);
    slider->setEditingChanged(checkpointOnEditStart(m_store));
    return slider;
}

QString VolumePanel::percentText(double value)
{
    // Rounds to whole percent: 0.5 reads 50% and 1.256 reads 126%.
    return QString::asprintf("%.0f%%", value * 100);
}

bool VolumePanel::hasSubject() const
{
    // Wider than the base rule, which would leave the prompt up for a selected audio clip.
    return m_store.selectedClip().has_value() || m_store.selectedAudio().has_value();
}

void VolumePanel::refreshContent()
{
    // A selected video clip takes precedence. The audio form is shown otherwise, as `hasSubject`
    // has then found an audio clip.
    const bool video = m_store.selectedClip().has_value();
    m_videoForm->setVisible(video);
    m_audioForm->setVisible(!video);
    if (video) {
        m_videoVolume->refreshFromStore();
    } else {
        m_audioVolume->refresh();
        m_fadeIn->refresh();
        m_fadeOut->refresh();
    }
}

void VolumePanel::toggleVolumeKeyframe()
{
    toggleSelectedClipKeyframe(m_store, ClipProperty::volume);
}

void VolumePanel::mute()
{
    m_store.updateSelectedClip(true, &silence);
}

QCoro::Task<> VolumePanel::extractAudio()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    // The flag also stops a second call that doesn't come from the button, which is disabled
    // during a run.
    if (!clip || m_isExtracting)
        co_return;
    if (clip->isReversed) {
        setMessage(QStringLiteral("A reversed clip's sound can't be extracted."));
        co_return;
    }
    const std::shared_ptr<const MediaAsset> asset = AssetLibrary::shared().asset(clip->assetID);
    if (!asset)
        co_return;
    // Written as a negation so that NaN fails too, since any comparison with it is false. Infinity
    // passes that test and is caught by the second.
    if (!(clip->speed > 0) || !std::isfinite(clip->speed))
        co_return;
    setExtracting(true);
    // The range is in the source's time, not the timeline's. A clip 4 seconds long at speed 2 with
    // a source start of 3 uses 8 seconds of media, from 3 to 11.
    const MediaTimeRange range(MediaTime::fromSeconds(clip->sourceStart, 600),
                               MediaTime::fromSeconds(clip->timelineRange.duration * clip->speed, 600));
    QPointer<VolumePanel> self(this);
    QPointer<EditorStore> store(&m_store);
    const QFuture<QUrl> extracting = AudioExtractor::extract(asset, range);
    std::optional<QUrl> file;
    QString failure = QStringLiteral("Couldn't extract the audio.");
    try {
        file = co_await extracting;
    } catch (const AudioExtractor::Failure& error) {
        failure = AudioExtractor::Failure::description(error.kind());
    } catch (const std::exception&) {
    }
    // Doesn't depend on the panel, so a finished extraction reaches the project even when the
    // panel was closed.
    if (file && store) {
        const QString assetID = AssetLibrary::shared().registerAsset(*file);
        AudioClip audio = newAudioClip(assetID, AudioKind::extracted, QStringLiteral("Clip audio"), clip->timelineRange);
        // The file holds the clip's media time, which the clip plays at its speed.
        audio.speed = clip->speed;
        // Adding the sound and silencing the clip are one mutation. Done apart, the project would
        // for a moment play the sound twice or not at all.
        store->mutate([&](Project& project) { addExtractedAudio(project, audio, clip->id); });
        // Comes after the mutation, as the selected id has to exist in the project.
        store->setSelection(Selection::audio(audio.id));
    }
    if (!self)
        co_return;
    if (!file)
        self->setMessage(failure);
    self->setExtracting(false);
}

void VolumePanel::addExtractedAudio(Project& project, AudioClip clip, const QUuid& sourceClipID)
{
    // The lane is looked for before the clip is appended; afterwards the clip itself would take up
    // room in the span being tested.
    clip.lane = freeAudioLane(project, clip.timelineRange.start, clip.timelineRange.duration);
    project.audioClips.append(clip);
    for (VideoClip& video : project.videoClips) {
        if (video.id == sourceClipID)
            silence(video);
    }
    // An overlay's clip is silenced as Mute does.
    for (OverlayClip& overlay : project.overlays) {
        if (overlay.video.id == sourceClipID)
            silence(overlay.video);
    }
}

void VolumePanel::setExtracting(bool extracting)
{
    m_isExtracting = extracting;
    m_extract->setText(extracting ? QStringLiteral("Extracting\u2026") : QStringLiteral("Extract audio"));
    // Disabling the button shows the user what `m_isExtracting` enforces in `extractAudio`.
    m_extract->setEnabled(!extracting);
    m_extract->update();
}

void VolumePanel::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    if (!m_message)
        return;
    m_alert->setText(*m_message);
    // `open` returns at once, so `extractAudio` goes on to re-enable its button while the alert is
    // still up. The message is reset when the alert finishes.
    m_alert->open();
}

} // namespace olvo
