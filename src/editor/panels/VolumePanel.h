#pragma once

#include "document/AudioClip.h"
#include "editor/panels/ToolPanelBase.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

class QMessageBox;

namespace olvo {

class PanelActionButton;
struct Project;

// The panel of the volume tool. For a video clip (of the main track or an
// overlay): its volume at the playhead with a keyframe diamond, "Mute", and
// "Extract audio", which copies the clip's sound into a new audio clip and
// silences the video clip. For an audio clip: its volume, fade in and fade
// out. Otherwise a prompt. Sliders are live edits with one undo step per
// drag; buttons are one undo step each.
class VolumePanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit VolumePanel(EditorStore& store, QWidget* parent = nullptr);

    // "%.0f%%" of the value times 100.
    static QString percentText(double value);

    void toggleVolumeKeyframe();
    void mute();
    // Copies the sound of the selected video clip into a new audio clip on
    // a free lane over the clip's time, silences the clip and selects the
    // new clip. A failure is told in the "Extract audio" alert.
    QCoro::Task<> extractAudio();

    // The edit of a finished extraction: the clip on the lowest free audio
    // lane, then the source clip (main track or overlay) silenced.
    static void addExtractedAudio(Project& project, AudioClip clip, const QUuid& sourceClipID);

    bool isExtracting() const { return m_isExtracting; }
    // The failure shown in the alert, while it shows.
    std::optional<QString> message() const { return m_message; }
    QMessageBox* alert() const { return m_alert; }

    QWidget* videoForm() const { return m_videoForm; }
    QWidget* audioForm() const { return m_audioForm; }
    ClipPropertySlider* videoVolume() const { return m_videoVolume; }
    PanelActionButton* muteButton() const { return m_mute; }
    PanelActionButton* extractButton() const { return m_extract; }
    PanelSlider* audioVolume() const { return m_audioVolume; }
    PanelSlider* fadeIn() const { return m_fadeIn; }
    PanelSlider* fadeOut() const { return m_fadeOut; }

protected:
    bool hasSubject() const override;
    void refreshContent() override;

private:
    PanelSlider* audioSlider(const QString& title, double maximum, double neutral, double AudioClip::*field,
                             PanelSlider::Format format);
    void setExtracting(bool extracting);
    void setMessage(std::optional<QString> message);

    bool m_isExtracting = false;
    std::optional<QString> m_message;
    QMessageBox* m_alert = nullptr;

    QWidget* m_videoForm = nullptr;
    QWidget* m_audioForm = nullptr;
    ClipPropertySlider* m_videoVolume = nullptr;
    PanelActionButton* m_mute = nullptr;
    PanelActionButton* m_extract = nullptr;
    PanelSlider* m_audioVolume = nullptr;
    PanelSlider* m_fadeIn = nullptr;
    PanelSlider* m_fadeOut = nullptr;
};

} // namespace olvo
