#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatOverlayComposer.h"
#include "streaming/chat/ChatWidgetStyle.h"
#include "streaming/control/BeautySettings.h"
#include "streaming/control/LiveFormat.h"
#include "streaming/control/LiveOverlaySettings.h"
#include "streaming/control/LiveSettings.h"
#include "streaming/control/StreamDestination.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/scenes/StageLayout.h"
#include "streaming/session/LostPictures.h"
#include "platform/livekit/FramePace.h"
#include "platform/livekit/MixerSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace olvo {

class BeautyEffect;

class CameraSystem;
class LiveAudioSources;
class LiveStream;
class MediaMixer;
class Screen;
class ScreenActor;
class StreamRecorder;
class StreamSession;
namespace live {
class AudioLevelMeter;
}

// The streaming side of the Live workspace: the preview mixers, going live
// to every ready destination at once (one stream session each, the main
// mixer and, in the dual format, the vertical mixer feeding them), the rows
// of the running stream, the local recording of each format, stopping, and
// the latest sentence for the user (which the studio model shows as its
// banner).
//
// It owns the scene engine, whose stages on the two mixers' screens carry
// every picture of the live outputs, the live audio sources (the microphone
// on track 0, further inputs and the desktop audio on the tracks after it),
// and the chat composer that reads the live destination's chat while live;
// it keeps the newest chat messages and hands them to the scene engine's
// chat sources.
//
// Everything runs on the GUI thread; the kit's blocking calls run on the
// workers of KitCalls and are awaited. Constructing it starts nothing: the
// mixers are made the first time the preview starts.
class LiveController : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, connecting, live, stopping };

    // One row per destination of the running stream.
    struct Output {
        struct State {
            enum class Kind { failed, connecting, live };
            Kind kind = Kind::connecting;
            QString message; // failed only

            static State failed(QString message) { return {Kind::failed, std::move(message)}; }
            static State connecting() { return {Kind::connecting, {}}; }
            static State live() { return {Kind::live, {}}; }
            bool operator==(const State&) const = default;
        };

        QUuid id;
        QString name;
        StreamDestination::Platform platform = StreamDestination::Platform::custom;
        State state;
        int kbps = 0;
        // What really goes out, measured by the ticker: pictures a second
        // over the last seconds, pictures dropped since the output went live
        // (by the compositing, the encoder or the connection), and whether
        // the output falls behind the frame rate.
        double fps = 0;
        int64_t droppedFrames = 0;
        bool fallingBehind = false;
        bool operator==(const Output&) const = default;
    };

    // The recording of a stream that ended, offered to the editor.
    struct Recording {
        QUrl url;
        double duration = 0;  // seconds, read from the file
        QDateTime startedAt;  // when the stream went live
        std::optional<QUrl> verticalURL;
        // Seconds of the files before the stream went live (the recording
        // starts before the connections): a time into the stream is this
        // much later in the files.
        double liveOffset = 0;
        bool operator==(const Recording&) const = default;
    };

    // What a recording that runs on after its stream (every connection
    // dropped) shows in place of the stream's figures, measured by the
    // ticker: its length so far, its average bit rate, the pictures a second
    // that reach it and those it lost since it started.
    struct RecordingFigures {
        double elapsed = 0;
        int kbps = 0;
        double fps = 0;
        int64_t droppedFrames = 0;
        bool operator==(const RecordingFigures&) const = default;
    };

    struct CameraOption {
        QString id;
        QString name;
        bool isBuiltIn = false;
        bool operator==(const CameraOption&) const = default;
    };

    struct Options {
        // The stream key of a destination; the keyring's by default (then
        // read without waiting on this thread).
        std::function<std::optional<QString>(const QUuid&)> readStreamKey;
        // Where recordings go and the free space they need first.
        QString recordingsFolder;
        qint64 minimumFreeBytes = -1; // < 0: RecordingFiles' default
        // Whether camera and microphone may be used (nothing asks on Linux).
        std::function<bool()> requestAccess;
        std::shared_ptr<CameraSystem> cameraSystem; // V4L2 by default
        // The scene engine's feeds and its image chooser.
        SceneEngine::Options scenes;
        // Where the chat clients connect (the services' own by default).
        ChatOverlayComposer::Options chat;
        // The face effects (made with the face models when none is given).
        std::shared_ptr<BeautyEffect> beautyEffect;
    };

    // The newest chat messages kept while live.
    static constexpr qsizetype chatMessageLimit = ChatMessage::newestKept;
    // Where the chat widget sits when no layout is stored, as fractions of
    // the main canvas, and its size at scale 1.
    static constexpr double defaultChatOriginX = 0.06;
    static constexpr double defaultChatOriginY = 0.58;
    static constexpr double chatWidthFactor = 0.64;
    static constexpr double chatHeightFactor = 0.30;

    explicit LiveController(QObject* parent = nullptr);
    explicit LiveController(Options options, QObject* parent = nullptr);
    ~LiveController() override;

    // --- state ---
    Phase phase() const { return m_phase; }
    // Kept for the screens and tests that show a phase; the controller moves
    // it itself as it goes live and stops.
    void setPhase(Phase phase);
    bool isPreviewing() const { return m_isPreviewing; }
    bool isAuthorized() const { return m_isAuthorized; }
    double elapsed() const { return m_elapsed; }
    int kbps() const { return m_kbps; }
    bool isMicMuted() const { return m_isMicMuted; }
    bool isRecording() const { return m_isRecording; }
    const QList<Output>& outputs() const { return m_outputs; }
    // The pictures the viewers lost since the stream went live: each picture
    // a mixer could not composite once (whatever number of outputs it
    // feeds), and those the encoders and connections of every output
    // dropped, also of outputs that have left; it never goes down while the
    // stream runs and is 0 again at the next go-live.
    int64_t droppedFrames() const { return m_droppedFrames; }
    // Whether a recording runs on after its stream ended by itself.
    bool isRecordingWithoutStream() const { return m_phase == Phase::idle && m_isRecording && m_vodPath.has_value(); }
    // Refreshed by the ticker while a recording runs (read them while
    // isRecordingWithoutStream()).
    const RecordingFigures& recordingFigures() const { return m_recordingFigures; }
    // The failed rows of the last go-live that connected nothing, until the
    // next one starts: the outputs dock shows why nothing went live.
    const QList<Output>& lastFailures() const { return m_lastFailures; }
    // Whether the destination takes part in the running stream (connecting,
    // live or failed while the stream goes on): such a destination must not
    // be deleted from any dock or sheet until the stream ends.
    bool hasOutput(const QUuid& destination) const;
    const std::optional<Recording>& finished() const { return m_finished; }
    // The Live workspace lets the finished recording go once its sheet closes.
    void clearFinished();
    // Recordings of earlier streams that were never kept nor offered to the
    // end (the program quit or crashed, or the user chose "Not now"), newest
    // first: found by findLeftRecordings(), each to be offered once more.
    const QList<Recording>& leftRecordings() const { return m_leftRecordings; }
    // Looks through the recordings folder (deleting what was left for more
    // than RecordingFiles::keepDays) and measures what remains; the files of
    // the running and the finished stream are left out.
    QCoro::Task<> findLeftRecordings();
    // The recording was offered (or kept): it leaves the list, and later
    // looks of this run pass over it.
    void forgetLeftRecording(const QUrl& url);
    // The user is shown the recording now: notes the first time, from
    // which an undecided recording stays RecordingFiles::keepDays.
    void noteRecordingShown(const QUrl& url);
    const std::optional<StreamDestination>& liveDestination() const { return m_liveDestination; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    const QList<CameraOption>& cameras() const { return m_cameras; }

    const std::optional<QString>& message() const { return m_message; }
    // Announces every assignment, also of an equal value, so that the same
    // sentence can be reported twice in a row.
    void setMessage(std::optional<QString> message);

    const LiveSettings& settings() const { return m_settings; }
    // Every assignment saves the whole record; a new frame size or
    // orientation lays the preview out again.
    void setSettings(const LiveSettings& settings);
    bool dualFormat() const { return m_dualFormat; }
    // Stored under olvo.live.dualFormat; the preview follows while idle.
    void setDualFormat(bool dualFormat);
    const LiveOverlaySettings& overlaySettings() const { return m_overlaySettings; }
    void setOverlaySettings(const LiveOverlaySettings& settings);

    // --- chat ---
    // The chat of the running (or the last) stream, oldest first, at most
    // the newest 200; emptied when the chat starts for a new stream.
    const QList<ChatMessage>& chatMessages() const { return m_chatMessages; }
    // Messages of the composer's client, oldest first; callable from any
    // thread (the composer calls it on the screen actor, a batch a few times
    // a second at most): they are taken in on the GUI thread, in one go, and
    // dropped when the controller is gone.
    void receiveChat(const QList<ChatMessage>& messages);
    void receiveChat(const ChatMessage& message) { receiveChat(QList<ChatMessage>{message}); }
    // The look of the chat drawn into the stream, stored under
    // olvo.live.chatWidgetStyle; an equal style changes nothing.
    const ChatWidgetStyle& chatStyle() const { return m_chatStyle; }
    void setChatStyle(const ChatWidgetStyle& style);
    // Whether the composer runs for the live destination.
    bool isChatAttached() const { return m_isChatAttached; }
    // The chat widget's place and size on the main canvas (the composer's
    // widget; it is never on a mixer's screen).
    QRectF chatWidgetFrame() const;
    // The composer (it belongs to the screen actor: use it there only).
    const std::shared_ptr<ChatOverlayComposer>& chatComposer() const { return m_chatComposer; }

    // --- face effects ---
    // The strengths of skin smoothing and teeth whitening, stored under
    // olvo.live.beauty; equal strengths change nothing. The effect runs on
    // the scenes' camera pictures while either is on and the preview runs.
    const BeautySettings& beauty() const { return m_beauty; }
    void setBeauty(const BeautySettings& beauty);
    BeautyEffect& beautyEffect() const { return *m_beautyEffect; }
    bool isBeautyRegistered() const { return m_isBeautyRegistered; }

    // --- derived ---
    // The format the main mixer carries: horizontal in the dual format, else
    // that of the orientation.
    LiveFormat primaryFormat() const;
    QSize horizontalFrame() const;
    QSize verticalFrame() const;
    // The main mixer's frame: that of the primary format.
    QSize mainCanvas() const;
    // The file to open for a format: the vertical one falls back to the main.
    std::optional<QUrl> vodURL(bool vertical) const;
    // Seconds the running recording began before the stream went live (0
    // before it is live or without a recording): a time on the live clock
    // lies this much later in the file.
    double liveOffset() const;
    // The stages the scene engine lays out: the primary format, the dual
    // format and both frames of the quality.
    StageLayout stageLayout() const;

    // --- the kit's objects (null until the preview first starts) ---
    std::shared_ptr<MediaMixer> mixer() const { return m_mixer; }
    std::shared_ptr<MediaMixer> verticalMixer() const { return m_verticalMixer; }
    bool isVerticalMixerRunning() const { return m_isVerticalMixerRunning; }
    live::AudioLevelMeter& audioMeter() const { return *m_audioMeter; }
    // The scenes and the further audio sources; made with the controller.
    SceneEngine& scenes() const { return *m_scenes; }
    LiveAudioSources& audioSources() const { return *m_audioSources; }

    // --- preview ---
    QCoro::Task<> startPreview();
    // Ends a stream or a recording that runs first. Callers need not keep
    // these tasks: one still under way when the controller goes ends at its
    // next wait.
    QCoro::Task<> stopPreview();
    void refreshCameras();

    // --- streaming ---
    // Goes live with the ready destinations (a stream key and a valid ingest
    // URL), in parallel; live once one connects.
    QCoro::Task<> goLive(const QList<StreamDestination>& destinations) { return runGoLive(destinations); }
    QCoro::Task<> startOutput(const StreamDestination& destination) { return runStartOutput(destination); }
    QCoro::Task<> stopOutput(const StreamDestination& destination) { return runStopOutput(destination); }
    // Ends the stream (also one still connecting) and finishes its
    // recording; in the idle phase finishes a recording that outlived its
    // connections.
    QCoro::Task<> stopLive();
    QCoro::Task<> toggleMicMute();
    // For quitting: ends the stream and every recording, then the preview.
    QCoro::Task<> shutDown();

    // "<name>: <failure>" per failed row, one a line.
    QString failureSummary() const;
    void setOutputState(const QUuid& id, const Output::State& state);

signals:
    void phaseChanged(olvo::LiveController::Phase phase);
    void isPreviewingChanged(bool previewing);
    void isAuthorizedChanged(bool authorized);
    void elapsedChanged(double elapsed);
    void kbpsChanged(int kbps);
    void isMicMutedChanged(bool muted);
    void isRecordingChanged(bool recording);
    void outputsChanged();
    void droppedFramesChanged(qint64 dropped);
    void recordingFiguresChanged();
    void lastFailuresChanged();
    void finishedChanged();
    void leftRecordingsChanged();
    void camerasChanged();
    void messageChanged(const std::optional<QString>& message);
    void settingsChanged(const olvo::LiveSettings& settings);
    void dualFormatChanged(bool dualFormat);
    void overlaySettingsChanged();
    void chatMessagesChanged();
    void chatStyleChanged();
    void beautyChanged();

private:
    struct Connection {
        std::shared_ptr<StreamSession> session;
        std::shared_ptr<LiveStream> stream;
        std::shared_ptr<MediaMixer> mixer;
        FramePace pace; // the ticker's
        // The output's own dropped pictures before its first one went out.
        std::optional<int64_t> ownDroppedBefore; // the ticker's
    };
    // One connection attempt; switched off (stopOutput, stopLive) while it
    // runs, it closes what it opened and ends.
    struct Attempt {
        bool cancelled = false;
    };

    // Makes the screen actor and both mixers; false (and the message) when
    // no OpenGL ES context can be made.
    bool ensureMixers();

    // preview (LiveControllerPreview.cpp)
    QCoro::Task<> refreshStage();
    QCoro::Task<> syncVerticalMixer();
    QCoro::Task<> syncOverlays();
    QCoro::Task<> teardownOverlays();
    void sizeScreen(const std::shared_ptr<MediaMixer>& mixer, QSize size);
    // Brings the audio sources to the running mixers: detach, the mixers,
    // attach, levels.
    QCoro::Task<> rewireAudioSources();
    // Attaches the audio sources' microphone to track 0 of `mixer`; false
    // when there is none or the mixer refuses it.
    QCoro::Task<bool> attachMicrophone(std::shared_ptr<MediaMixer> mixer);
    void takeChat(const QList<ChatMessage>& messages);
    // Runs `job` on the screen actor with the composer and the main mixer's
    // screen, unless either is gone by then.
    void onComposer(std::function<void(ChatOverlayComposer&, Screen&)> job);

    // The coroutines behind goLive, startOutput and stopOutput. They take
    // their arguments from named values only: g++ 12 destroys a temporary
    // handed to a coroutine's by-value parameter twice.
    QCoro::Task<> runGoLive(QList<StreamDestination> destinations);
    QCoro::Task<> runStartOutput(StreamDestination destination);
    QCoro::Task<> runStopOutput(StreamDestination destination);

    // going live (LiveControllerGoLive.cpp)
    QCoro::Task<> connectDestination(StreamDestination destination);
    // Closes the connection of `id` when it is still the one of `session`
    // (any, when null).
    QCoro::Task<> disconnectDestination(QUuid id, std::shared_ptr<StreamSession> session);
    std::shared_ptr<Attempt> beginAttempt(const QUuid& id);
    void cancelAttempts();
    // The option's key, else the keyring's (asked on its own thread).
    QCoro::Task<std::optional<QString>> streamKey(QUuid id) const;
    void setOutputs(QList<Output> outputs);

    // outputs (LiveControllerOutputs.cpp)
    void handleDisconnect(const QUuid& id, const std::shared_ptr<StreamSession>& session);
    QCoro::Task<> dropConnection(QUuid id, std::shared_ptr<StreamSession> session);
    void startTicker();
    // The stream's last tick; the ticker goes on while a recording runs.
    void stopTicker();
    void tick();
    void tickStream();
    void tickRecording();

    // recording (LiveControllerRecording.cpp)
    // True when it started a recording (false: off, running already, failed).
    QCoro::Task<bool> startRecording();
    QCoro::Task<> startVerticalRecording(QString path);
    QCoro::Task<> disconnectAll();
    QCoro::Task<> finishRecording(bool keep);
    QCoro::Task<std::optional<QString>> stopVerticalRecording(bool keep);

    void setPhaseValue(Phase phase);
    void setPreviewing(bool previewing);
    void setChatMessages(QList<ChatMessage> messages);
    void setRecording(bool recording);
    void setElapsed(double elapsed);
    void setKbps(int kbps);
    void setLastFailures(QList<Output> failures);

    Options m_options;

    Phase m_phase = Phase::idle;
    bool m_isPreviewing = false;
    bool m_isAuthorized = false;
    double m_elapsed = 0;
    int m_kbps = 0;
    bool m_isMicMuted = false;
    bool m_isRecording = false;
    bool m_isStartingPreview = false;
    bool m_dualFormat = false;
    bool m_isVerticalMixerRunning = false;
    bool m_isStoppingPreview = false;
    // The latest stage refresh; the next one waits for it.
    std::optional<QFuture<void>> m_stageTask;
    // The latest preview start or stop; the next one waits for it, so that a
    // start never carries on over a stop asked for after it (nor the other
    // way round).
    std::optional<QFuture<void>> m_previewChange;
    LiveSettings m_settings;
    LiveOverlaySettings m_overlaySettings;
    std::optional<QString> m_message;
    std::optional<Recording> m_finished;
    QList<Recording> m_leftRecordings;
    QSet<QString> m_offeredLeftRecordings; // main files' absolute paths

    std::shared_ptr<ScreenActor> m_screenActor;
    std::shared_ptr<MediaMixer> m_mixer;
    std::shared_ptr<MediaMixer> m_verticalMixer;
    std::shared_ptr<live::AudioLevelMeter> m_audioMeter;
    std::shared_ptr<StreamRecorder> m_recorder;
    std::shared_ptr<StreamRecorder> m_verticalRecorder;
    bool m_isMicMeterAttached = false;
    std::unique_ptr<LiveAudioSources> m_audioSources;
    std::unique_ptr<SceneEngine> m_scenes;
    std::shared_ptr<ChatOverlayComposer> m_chatComposer;
    bool m_isChatAttached = false;
    ChatWidgetStyle m_chatStyle;
    QList<ChatMessage> m_chatMessages;
    BeautySettings m_beauty;
    std::shared_ptr<BeautyEffect> m_beautyEffect;
    bool m_isBeautyRegistered = false;
    VideoMixerSettings::Mode m_videoMixerMode = VideoMixerSettings::Mode::passThrough;

    std::optional<StreamDestination> m_liveDestination;
    QList<Output> m_outputs;
    QList<Output> m_lastFailures;
    std::map<QUuid, Connection> m_connections;
    int64_t m_droppedFrames = 0;
    LostPictures m_lost;
    RecordingFigures m_recordingFigures;
    FramePace m_recordingPace;
    int64_t m_recordingMixerDropsAtStart = 0;
    std::map<QUuid, std::shared_ptr<Attempt>> m_attempts;
    // Grows with every go-live and every stop: a go-live that finds another
    // number after a wait has been overtaken.
    quint64 m_generation = 0;

    std::optional<QString> m_vodPath;
    std::optional<QString> m_verticalVODPath;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QDateTime> m_startedAt;
    QTimer m_ticker;
    QElapsedTimer m_paceClock; // the outputs' paces
    QList<CameraOption> m_cameras;
};

} // namespace olvo
