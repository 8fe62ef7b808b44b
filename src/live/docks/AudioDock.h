#pragma once

#include "live/docks/LiveDock.h"
#include "streaming/audio/LiveAudioSources.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QSlider;

namespace olvo {

class DockButton;
class DockList;
class DockMenuButton;
class IconTile;
class LiveController;
class MicLevelBar;
class MicLevelIcon;
struct LiveAudioSource;

// A level slider from 0 to 150 % with the level in whole percent beside it.
// Every move while dragging reports the new level.
class VolumeRow : public QWidget {
    Q_OBJECT

public:
    explicit VolumeRow(QWidget* parent = nullptr);

    // Shows a level without reporting it.
    void setVolume(double volume);
    double volume() const;
    QSlider* slider() const { return m_slider; }
    QLabel* percentLabel() const { return m_percent; }

    // "100%" for 1.0: the level × 100 rounded half away from zero.
    static QString percentText(double volume);
    // Slider positions per unit of level.
    static constexpr int stepsPerUnit = 1000;

signals:
    void volumeChanged(double volume);

private:
    QSlider* m_slider = nullptr;
    QLabel* m_percent = nullptr;
};

// The audio mixer of the Live workspace: the microphone (device picker,
// level, mute and level slider) and then one block per further audio source
// (mute, remove and level slider); a menu in the header adds inputs and the
// desktop audio. The microphone's mute belongs to the live controller,
// everything else to the audio sources; the dock keeps no state but the
// sound server's last answer.
//
// The sound server is asked on a worker thread (it may take seconds to
// answer, or stall): the dock shows at once, with "Microphone" as the
// microphone's name until the first answer, and the menus list the inputs
// of the last answer, or "…" before the first; a menu still open when an
// answer comes is filled in again.
class AudioDock : public LiveDock {
    Q_OBJECT

public:
    AudioDock(LiveController& live, LiveAudioSources& audio, QWidget* parent = nullptr);

    DockMenuButton* addMenuButton() const { return m_add; }
    // The microphone picker's face and its menu as it would open now.
    QAbstractButton* micPicker() const { return m_micPicker; }
    QString micName() const;
    std::unique_ptr<QMenu> makeMicMenu();

    IconTile* micTile() const { return m_micTile; }
    MicLevelIcon* micIcon() const { return m_micIcon; }
    MicLevelBar* micLevelBar() const { return m_micBar; }
    DockButton* micMuteButton() const { return m_micMute; }
    VolumeRow* micVolume() const { return m_micVolume; }

    // The block of one audio source; null when it has none.
    struct SourceBlock {
        QUuid id;
        QWidget* block = nullptr;
        IconTile* tile = nullptr;
        QLabel* name = nullptr;
        QLabel* problem = nullptr;
        DockButton* mute = nullptr;
        DockButton* remove = nullptr;
        VolumeRow* volume = nullptr;
    };
    const QList<SourceBlock>& sourceBlocks() const { return m_blocks; }
    // The microphone's block, always the first row.
    QWidget* micBlock() const { return m_micBlock; }

    // The microphone's name and what else the sound server offers, asked
    // again (the dock also does so whenever the audio sources change and
    // whenever a menu opens). Returns at once; the answer shows when it
    // comes. A request while one is under way is asked once that one ends.
    void refreshMicrophone();
    // Whether an answer of the sound server is awaited.
    bool isAsking() const { return m_asking; }
    // The text of the menus' entry that stands for the inputs before the
    // sound server's first answer.
    static QString askingText();

signals:
    // The answer of the sound server is shown.
    void microphonesShown();

private:
    friend struct MicrophoneLookup;

    void buildAddMenu(QMenu& menu);
    void fillAddMenu(QMenu& menu);
    void fillMicMenu(QMenu& menu);
    void showMicrophones(const std::optional<AudioDevice>& current, QList<LiveAudioSources::Device> available);
    QWidget* makeMicBlock();
    SourceBlock makeSourceBlock(const LiveAudioSource& source);
    void showSource(SourceBlock& block, const LiveAudioSource& source);
    void refresh();
    void showMicMute();

    LiveController& m_live;
    LiveAudioSources& m_audio;
    DockMenuButton* m_add = nullptr;
    DockList* m_list = nullptr;
    QWidget* m_micBlock = nullptr;
    IconTile* m_micTile = nullptr;
    MicLevelIcon* m_micIcon = nullptr;
    QAbstractButton* m_micPicker = nullptr;
    MicLevelBar* m_micBar = nullptr;
    DockButton* m_micMute = nullptr;
    VolumeRow* m_micVolume = nullptr;
    QString m_micName = QStringLiteral("Microphone");
    std::optional<QString> m_micDeviceName; // the sound server's name of the microphone in use
    // The inputs of the sound server's last answer; none before the first.
    std::optional<QList<LiveAudioSources::Device>> m_microphones;
    bool m_asking = false;
    bool m_askAgain = false;
    QPointer<QMenu> m_addMenu; // the add menu last made, while it lives
    QPointer<QMenu> m_micMenu; // the picker's menu last made, while it lives
    QList<SourceBlock> m_blocks;
};

} // namespace olvo
