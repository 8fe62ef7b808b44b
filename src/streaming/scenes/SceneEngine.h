#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"
#include "streaming/scenes/LiveBox.h"
#include "streaming/scenes/SceneCollection.h"
#include "streaming/scenes/SourceLayer.h"
#include "streaming/scenes/StageLayout.h"

#include <QHash>
#include <QList>
#include <QFuture>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace olvo {

class CanvasPoker;
class CaptureFeed;
class ChatDrawQueue;
class MediaMixer;
class ScreenObjectContainer;
class VideoEffect;
struct SceneStage;

namespace ScreenCatalog {
struct Window;
}

// The scenes of the Live workspace and what the live mixers composite of
// them. It holds the scene collection (stored at every change), the
// selected source, the per-source problems, the stage layout and the format
// being edited; every scene or source change of the docks, the menus, the
// canvas editor and the properties sheet goes through one of its
// operations. It lays every source of the active scene into one stage per
// produced format, a container on the screen of a media mixer, runs one
// capture feed for every distinct camera, display or window a shown source
// needs, and keeps the layers in step through a serialised rebuild.
// Main thread only; the stages' screen objects are touched on the mixers'
// screen actor.
class SceneEngine : public QObject {
    Q_OBJECT

public:
    // The choices of applyTransform.
    enum class SourceTransform { fitCanvas, fillCanvas, centre };

    // Makes the capture feed of a camera, display or window source, not yet
    // started; `frameRate` is for screen feeds.
    using FeedMaker = std::function<std::shared_ptr<CaptureFeed>(const LiveSource& source, double frameRate)>;

    struct Options {
        // Cameras through V4L2 and displays and windows of the X session
        // when unset.
        FeedMaker makeFeed;
        // Asks the user for one image file; nothing when dismissed. Without
        // one, adding an image source does nothing.
        std::function<std::optional<QString>()> chooseImageFile;
    };

    // The sizing wait of new camera and window sources.
    static constexpr int sizingPauseMs = 150;
    static constexpr int sizingChecks = 20;

    // Loads the stored scene collection.
    explicit SceneEngine(QObject* parent = nullptr);
    explicit SceneEngine(Options options, QObject* parent = nullptr);
    // Stops nothing: stop() first while feeds run.
    ~SceneEngine() override;

    // ---- Published state -------------------------------------------------

    const SceneCollection& collection() const { return m_collection; }
    // Every assignment stores the collection.
    void setCollection(SceneCollection collection);
    const std::optional<QUuid>& selectedSourceID() const { return m_selectedSourceID; }
    void setSelectedSourceID(std::optional<QUuid> id);
    // By source id, why that source shows nothing.
    const QHash<QUuid, QString>& problems() const { return m_problems; }
    const StageLayout& layout() const { return m_layout; }
    // The format whose canvas is being edited; new sources are boxed on it.
    LiveFormat focusFormat() const { return m_focusFormat; }
    void setFocusFormat(LiveFormat format);
    // What Copy Source put aside, for Paste Source; in memory only.
    const QList<LiveSource>& copiedSources() const { return m_copiedSources; }

    // ---- Wiring by the live controller -------------------------------------

    // The main mixer and the vertical one; both are needed for any stage.
    void setMixers(std::shared_ptr<MediaMixer> primary, std::shared_ptr<MediaMixer> secondary);
    // Frames a second for screen feeds made from now on.
    void setFrameRate(double framesPerSecond) { m_frameRate = framesPerSecond; }
    double frameRate() const { return m_frameRate; }
    // The effect camera layers below a shown Face effects source get.
    void setBeautyEffect(std::shared_ptr<VideoEffect> effect) { m_beautyEffect = std::move(effect); }
    const std::shared_ptr<VideoEffect>& beautyEffect() const { return m_beautyEffect; }

    // Brings the stages to `layout` (one per produced format, each on its
    // mixer, with the layout's canvas), then rebuilds. Without both mixers
    // it only records the layout. Passes run one at a time in the order they
    // were asked for (the layout is recorded at once); a stop() ends the
    // passes asked for before it, and takes down what they put up.
    QCoro::Task<> applyLayout(StageLayout layout);
    // Stops every feed (also one still starting, or one whose start failed)
    // and takes every stage off its screen. A rebuild that was under way
    // starts no feed afterwards.
    QCoro::Task<> stop();
    // The same, for an owner that goes: returns once every stage is off its
    // screen, without turning the event loop; the feeds close on workers.
    void stopNow();
    // Brings feeds, problems and the layers of every stage in line with
    // the active scene, after every rebuild asked for before; never fails.
    QCoro::Task<> rebuild();
    // Moves and resizes the layers of one (stored) source, without a rebuild.
    void relayoutSource(const LiveSource& source);

    // ---- Chat -------------------------------------------------------------

    // The chat the live controller keeps and the style it is drawn in: the
    // chat sources are drawn again at once, and, while messages are still to
    // disappear, once a second until none is left.
    void setChat(QList<ChatMessage> messages, ChatWidgetStyle style);
    const QList<ChatMessage>& chatMessages() const { return m_chatMessages; }
    const ChatWidgetStyle& chatStyle() const { return m_chatStyle; }
    bool isChatTickerRunning() const { return m_chatTicker; }
    // The messages not yet past their lifetime (all without disappearing).
    QList<ChatMessage> visibleChatMessages() const;

    // ---- Reading -------------------------------------------------------------

    // The scene of the active id, else the first.
    const LiveScene& activeScene() const;
    std::optional<LiveSource> selectedSource() const;
    // Width ÷ height of the source's content: the newest frame of its feed,
    // its image, its text as drawn on the focus canvas. None for colour, chat
    // and face-effects sources and for content not there yet.
    std::optional<double> nativeAspect(const LiveSource& source) const;

    // ---- Scene operations ------------------------------------------------------

    void addScene();
    void activateScene(const QUuid& id);
    void duplicateScene(const QUuid& id);
    void renameScene(const QUuid& id, const QString& name);
    void removeScene(const QUuid& id);
    void moveScene(const QUuid& id, int by);

    // ---- Source operations (on the active scene) -----------------------------

    void copySource(const QUuid& id);
    void pasteSources();
    // By value: the id a caller passes may live in the scene it is removed from.
    void removeSource(QUuid id);
    void duplicateSource(const QUuid& id);
    // Replaces the source of the same id; rebuilds, or only re-places it
    // (for changes of name, geometry and lock).
    void updateSource(const LiveSource& source, bool rebuild);
    // On the given format's box, or the focus format's.
    void applyTransform(SourceTransform transform, const QUuid& sourceID, std::optional<LiveFormat> format = {});
    void moveSource(const QUuid& id, int by);
    void setLocked(bool locked, const QUuid& sourceID);
    void setVisible(bool visible, const QUuid& sourceID, LiveFormat format);
    // At the back (drawn behind) or the top (in front); selects it.
    void addSource(LiveSource source, bool atBack);

    // ---- Adding sources ---------------------------------------------------

    void addTextSource();
    void addImageSource();
    void addColorSource();
    void addCameraSource(const QString& name, const std::optional<QString>& deviceID, bool mirrored);
    void addDisplaySource(quint32 id, const QString& name);
    void addWindowSource(const ScreenCatalog::Window& window);
    void addFaceEffectsSource();

    // A centred box on the focus canvas (or `format`'s) for content of
    // `aspect` (none: the canvas's): `fraction` of the canvas wide for
    // relatively wide content, else high; never higher than 0.9.
    LiveBox centredBox(std::optional<double> aspect, double fraction) const;
    LiveBox centredBox(std::optional<double> aspect, double fraction, LiveFormat format) const;
    // Reshapes the source's box to its content once that is known, around
    // its centre; gives up after sizingChecks pauses of sizingPauseMs.
    void fitToNative(const QUuid& id, double fraction);

    // "Screen recording is off …" for a screen source refused by the
    // system, else the error's own description.
    static QString problemText(const QString& description, LiveSource::Kind kind);

    // ---- What runs now -----------------------------------------------------

    QList<LiveFormat> stagedFormats() const;
    std::shared_ptr<ScreenObjectContainer> stageContainer(LiveFormat format) const;
    std::shared_ptr<SourceLayer> stageLayer(LiveFormat format, const QUuid& sourceID) const;
    QStringList feedKeys() const;

signals:
    void collectionChanged(const olvo::SceneCollection& collection);
    void selectedSourceIDChanged(const std::optional<QUuid>& id);
    void problemsChanged(const QHash<QUuid, QString>& problems);
    void layoutChanged(const olvo::StageLayout& layout);
    void focusFormatChanged(olvo::LiveFormat format);
    void copiedSourcesChanged(const QList<olvo::LiveSource>& sources);

private:
    struct LayerPlan;
    class RebuildLink;

    void setProblems(QHash<QUuid, QString> problems);
    void setLayout(const StageLayout& layout);
    int activeSceneIndex() const;
    // Changes the active scene with one assignment of the collection.
    void changeActiveScene(const std::function<void(LiveScene&)>& change);
    void scheduleRebuild();
    std::optional<LiveSource> sourceInActiveScene(const QUuid& id) const;
    // Writes `box` as the source's box of `format`.
    static void setBox(LiveSource& source, LiveFormat format, const LiveBox& box);
    void placeFirstBox(LiveSource& source, const LiveBox& box) const;
    // Sizes the source's box of `format` to its content: true once done or
    // the source is gone, false while its content's size is not known.
    bool sizeToNative(const QUuid& id, double fraction, LiveFormat format);

    QCoro::Task<> syncFeedsAndLayers();
    QCoro::Task<> rebuildLayers(std::shared_ptr<SceneStage> stage, LiveScene scene, quint64 epoch);
    QCoro::Task<> stopFeed(std::shared_ptr<CaptureFeed> feed);
    // Removes the stage's container from its mixer's screen.
    static QCoro::Task<> takeOffScreen(std::shared_ptr<SceneStage> stage);
    static QFuture<void> removeFromScreen(const std::shared_ptr<SceneStage>& stage);
    SourceLayer::Content layerContent(const LiveSource& source, QSizeF canvas) const;
    std::shared_ptr<CaptureFeed> makeFeed(const LiveSource& source) const;
    // A running feed ended by itself: its sources show why.
    void feedEnded(const QString& key, const std::shared_ptr<CaptureFeed>& feed, const QString& description);
    // A running feed's pictures can't be read, or can again.
    void feedTroubled(const QString& key, const std::shared_ptr<CaptureFeed>& feed);
    // What a running feed's sources say: its end, else its trouble.
    static std::optional<QString> feedProblem(const CaptureFeed& feed);
    // Stores the restore token a feed's start received with every source of
    // its key, for the next start.
    void keepRestoreToken(const QString& key, const QString& token);
    // A chat source's box on a canvas in whole pixels and the part of it on
    // the canvas; none when either is under 2 × 2 pixels.
    struct ChatBox {
        QRectF whole;
        QRectF visible;
    };
    static std::optional<ChatBox> chatBox(const LiveSource& source, LiveFormat format, QSizeF canvas);
    // The chat drawn for a box, the part on the canvas only (a transparent
    // 2 × 2 picture without a box). Pure; any thread.
    static SourceLayer::Content drawChat(const std::optional<ChatBox>& box, const QList<ChatMessage>& messages,
                                         const ChatWidgetStyle& style);
    // Asks for the chat of every chat layer to be drawn anew; the pictures
    // reach the layers later, through the event loop.
    void refreshChatLayers();
    void runChatTicker();

    Options m_options;
    SceneCollection m_collection;
    std::optional<QUuid> m_selectedSourceID;
    QHash<QUuid, QString> m_problems;
    StageLayout m_layout;
    LiveFormat m_focusFormat = LiveFormat::horizontal;
    std::shared_ptr<MediaMixer> m_primaryMixer;
    std::shared_ptr<MediaMixer> m_secondaryMixer;
    std::map<LiveFormat, std::shared_ptr<SceneStage>> m_stages;
    std::shared_ptr<CanvasPoker> m_poker;
    std::map<QString, std::shared_ptr<CaptureFeed>> m_feeds;
    std::shared_ptr<VideoEffect> m_beautyEffect;
    double m_frameRate = 30;
    QList<LiveSource> m_copiedSources;
    QList<ChatMessage> m_chatMessages;
    ChatWidgetStyle m_chatStyle;
    bool m_chatTicker = false;
    std::unique_ptr<ChatDrawQueue> m_chatDraws;
    quint64 m_chatRequested = 0; // the serial of the latest chat draw asked for
    quint64 m_chatShown = 0;     // and of the latest one handed to the layers
    std::shared_ptr<RebuildLink> m_pendingRebuild;
    // The latest layout pass; the next one waits for it.
    std::optional<QFuture<void>> m_layoutPass;
    // Grows at every stop(): a rebuild that finds it changed at one of its
    // waits gives up, so that it starts nothing after the stop.
    quint64 m_epoch = 0;
};

} // namespace olvo
