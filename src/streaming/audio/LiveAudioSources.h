#pragma once

#include "streaming/audio/LiveAudioSource.h"
#include "platform/audio/AudioDevice.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace olvo {

class MediaMixer;

// The audio side of the Live workspace: the main microphone's device and
// level, and the further audio sources (other inputs, the desktop audio)
// mixed into every live output next to it, each with its own level and mute.
//
// Tracks of the mixers: track 0 carries the main microphone (attached by the
// live controller, and again here when the microphone changes); the source
// at position i uses track min(i + 1, 250). The list holds at most
// maxSources sources, so every source has a track of its own.
//
// The attach cycles (detach, attach, level write), the level writes and the
// microphone changes run one after another in the order they were asked
// for: an attach never overlaps another, so no source ever runs twice (two
// desktop recordings at once would sound twice as loud), and a level write
// never brings back an older level. An attach first detaches whatever an
// earlier attach left attached, and a detach acts on the mixers the tracks
// were attached to, so a change of `mixers` at any moment leaves no track
// attached behind.
//
// Lives on the GUI thread. The list and the microphone's device and level
// are kept in the user defaults.
class LiveAudioSources : public QObject {
    Q_OBJECT

public:
    // An audio input offered for adding or as the microphone.
    struct Device {
        QString id;   // the sound server's name of the source
        QString name; // its description
        friend bool operator==(const Device&, const Device&) = default;
    };

    // What the object shares with its asynchronous work.
    struct State;

    static constexpr const char* sourcesKey = "olvo.live.audioSources";
    static constexpr const char* micDeviceKey = "olvo.live.micDevice";
    static constexpr const char* micVolumeKey = "olvo.live.micVolume";
    static constexpr qsizetype maxSources = 249;
    static constexpr int lastTrack = 250;

    // "Not connected": an input whose device is not present.
    static QString notConnectedText();
    // Why desktop audio is silent: its recording could not start, or it
    // stopped by itself.
    static QString desktopProblemText();
    // Why an input's sound jumps: it runs at a rate that can't be followed
    // (a device in another mode than it says, or one that stalls).
    static QString unfollowedClockText();
    // The track of the source at `position`: min(position + 1, 250).
    static int trackFor(qsizetype position);

    // Loads the list and the microphone settings.
    explicit LiveAudioSources(QObject* parent = nullptr);
    // Desktop recordings end; cycles still under way finish without
    // starting any.
    ~LiveAudioSources() override;

    const QList<LiveAudioSource>& sources() const;
    // Stores the list at once (every assignment, also of an equal list).
    // Levels are brought into range; a list longer than maxSources keeps
    // its first maxSources sources. Nothing is attached or applied.
    void setSources(QList<LiveAudioSource> sources);

    // Per source, why it is silent.
    const QMap<QUuid, QString>& problems() const;

    // The chosen microphone (a source's server name); none: the default.
    const std::optional<QString>& micDeviceID() const;
    double micVolume() const;

    // Written by the live controller; reaches the mixers with the next
    // applyVolumes().
    bool isMicMuted() const;
    void setMicMuted(bool muted);

    // Written by the live controller between a detach and an attach.
    const std::vector<std::shared_ptr<MediaMixer>>& mixers() const;
    void setMixers(std::vector<std::shared_ptr<MediaMixer>> mixers);

    // The tracks the last attach gave the sources, in list order.
    std::vector<int> attachedTracks() const;
    // The sources whose desktop recording the last attach started.
    QList<QUuid> desktopFeedIDs() const;

    // The device track 0 should carry: the chosen microphone when it is
    // present, else the server's default input (none when that is only a
    // monitor of an output, or no server answers). Asks the sound server,
    // which may take seconds to answer: not on the GUI thread.
    std::optional<AudioDevice> currentMicrophone() const;
    // The same, asked on a worker thread: call from the GUI thread, await
    // the future there.
    QFuture<std::optional<AudioDevice>> findMicrophone() const;
    // The inputs of the sound server now (no monitors), in its order;
    // empty when no server answers. Asks the sound server on a connection
    // of its own: not on the GUI thread.
    static QList<Device> availableMicrophones();

    // currentMicrophone() and availableMicrophones() in one answer, asked
    // on a worker thread.
    struct Microphones {
        std::optional<AudioDevice> current;
        QList<Device> available;
    };
    QFuture<Microphones> findMicrophones() const;

    // Each waits for the work asked for before it. attachSources() attaches
    // every source to its track on every mixer and starts the desktop
    // recording, detachSources() undoes that, applyVolumes() writes the
    // levels and mutes of track 0 and of every source into every mixer.
    QCoro::Task<> attachSources();
    QCoro::Task<> detachSources();
    QCoro::Task<> applyVolumes();
    // Returns once every piece of work asked for so far has ended.
    QCoro::Task<> settled();

    // Appends a source and starts a re-attach cycle; false (nothing
    // changes) when the list is full. A device already in the list is
    // added again with a track of its own.
    bool addInput(const Device& device);
    // Appends the one desktop-audio source and starts a re-attach cycle;
    // false when there is one already or the list is full.
    bool addDesktopAudio();
    // Removes every source with the id and its problem, stores the list
    // (also when none had it) and starts a re-attach cycle.
    void removeSource(const QUuid& id);
    // Sets the level (brought into range; a value that is no number changes
    // nothing) or the mute of the first source with the id, stores the list
    // and starts a level write; an unknown id changes nothing.
    void setVolume(double volume, const QUuid& id);
    void setMuted(bool muted, const QUuid& id);
    // Sets and stores the microphone's level (as setVolume) and starts a
    // level write.
    void setMicVolume(double volume);
    // Sets and stores the microphone choice (none removes the key) and
    // attaches the microphone it gives to track 0 of every mixer.
    void setMicDevice(const std::optional<QString>& deviceID);

signals:
    void sourcesChanged();
    void problemsChanged();
    void micDeviceIDChanged();
    void micVolumeChanged();

private:
    friend struct State;

    void assignSources(QList<LiveAudioSource> sources);
    void startReattachCycle();
    void startLevelWrite();
    // Watches what the last attach started: desktop recordings that end,
    // inputs whose rate can't be followed.
    void watchSources();

    std::shared_ptr<State> m_state;
    QTimer* m_feedWatch = nullptr;
};

} // namespace olvo
