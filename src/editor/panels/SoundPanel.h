#pragma once

#include "document/AudioClip.h"
#include "document/Enumeration.h"
#include "editor/panels/ToolPanelBase.h"
#include "engine/VoiceoverRecorder.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QTimer;

namespace olvo {

class PanelActionButton;
class PanelChipRow;
class PanelFaceButton;
class PanelTileRow;
class TemporaryFiles;

// The panel of the sound tool, in three tabs. "Music" imports an audio file
// the user picks onto a free audio lane at the playhead and lists every
// audio clip with buttons that open its volume and delete it; "Effects" adds
// one of six synthesised tones; "Voiceover" records the microphone from the
// playhead. Each clip added is one undo step.
class SoundPanel : public ToolPanelBase {
    Q_OBJECT

public:
    enum class Tab { music, effects, voiceover };

    // Asks the user for one audio file; empty when cancelled.
    using FileChooser = std::function<QList<QUrl>(QWidget* parent)>;

    struct Options {
        VoiceoverRecorder::Options recorder;
        const TemporaryFiles* files = nullptr; // null: the program's temporary folder
    };

    // The controls of one clip's row.
    struct Row {
        QUuid clipID;
        QString symbol; // "mic" for a voiceover, else "music.note"
        QLabel* title = nullptr;
        QLabel* duration = nullptr;
        PanelFaceButton* volume = nullptr;
        PanelFaceButton* remove = nullptr;
    };

    explicit SoundPanel(EditorStore& store, QWidget* parent = nullptr);
    SoundPanel(EditorStore& store, Options options, QWidget* parent = nullptr);
    // A recording still running becomes its clip, as a stop press would make it.
    ~SoundPanel() override;

    // The file chooser of "Import audio file" (the system's by default).
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // Copies the first file into the temporary folder as "audio-<UUID>.<ext>"
    // and adds it at the playhead once its length is known. A failure is told
    // in the panel's message.
    QCoro::Task<> importAudio(QList<QUrl> urls);
    // Adds the tone of that name at the playhead (nothing for another name).
    void addTone(const QString& name);
    // Starts a recording from the playhead, or stops the running one and adds it.
    QCoro::Task<> toggleRecording();
    // Selects the clip and opens the volume tool; no undo step.
    void openVolume(const QUuid& clipID);
    // Removes the clip: one undo step.
    void deleteClip(const QUuid& clipID);

    VoiceoverRecorder& recorder() const { return *m_recorder; }
    double recordingStart() const { return m_recordingStart; }

    PanelChipRow* tabs() const { return m_tabs; }
    PanelActionButton* importButton() const { return m_import; }
    PanelPrompt* musicPrompt() const { return m_musicPrompt; }
    const QList<Row>& rows() const { return m_rows; }
    PanelTileRow* toneTiles() const { return m_tones; }
    PanelPrompt* microphonePrompt() const { return m_micPrompt; }
    PanelFaceButton* recordButton() const { return m_record; }
    QLabel* recordCaption() const { return m_caption; }
    // The last failure of an import, or empty.
    QString message() const;

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;

private:
    QWidget* buildMusicTab();
    QWidget* buildEffectsTab();
    QWidget* buildVoiceoverTab();
    void rebuildRows();
    void showRecorder();
    // Stops a running recording and inserts it.
    void keepRecording();
    void setMessage(const QString& message);
    void insertRecording(const VoiceoverRecorder::Recording& recording);

    Options m_options;
    FileChooser m_chooser;
    Tab m_tab = Tab::music;
    double m_recordingStart = 0;
    VoiceoverRecorder* m_recorder = nullptr;
    QList<AudioClip> m_shownClips;

    PanelChipRow* m_tabs = nullptr;
    QWidget* m_music = nullptr;
    PanelActionButton* m_import = nullptr;
    PanelPrompt* m_musicPrompt = nullptr;
    QWidget* m_rowsBox = nullptr;
    QList<Row> m_rows;
    QLabel* m_message = nullptr;
    QWidget* m_effects = nullptr;
    PanelTileRow* m_tones = nullptr;
    QWidget* m_voiceover = nullptr;
    PanelPrompt* m_micPrompt = nullptr;
    QTimer* m_microphoneWatch = nullptr;
    QWidget* m_recordBox = nullptr;
    QWidget* m_halo = nullptr;
    PanelFaceButton* m_record = nullptr;
    QLabel* m_caption = nullptr;
};

template <>
struct EnumCases<SoundPanel::Tab> {
    static constexpr std::array<std::pair<SoundPanel::Tab, std::string_view>, 3> cases{{
        {SoundPanel::Tab::music, "Music"},
        {SoundPanel::Tab::effects, "Effects"},
        {SoundPanel::Tab::voiceover, "Voiceover"},
    }};
};

} // namespace olvo
