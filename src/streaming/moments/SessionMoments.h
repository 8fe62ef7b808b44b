#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/control/LiveFormat.h"
#include "streaming/moments/CanvasSampler.h"
#include "streaming/moments/Moment.h"
#include "streaming/moments/MomentDetector.h"
#include "streaming/session/LiveController.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace olvo {

// The moments of the current or the last live session: marked by the user
// or found in a burst of chat, only while the session's local recording
// runs. While it runs, a canvas sampler on the live controller's main mixer
// sends a small picture every 4 seconds. It keeps the finished recording
// moments are cut from and the format clips are cut in. Refers to the live
// controller without owning it; main thread only; nothing is saved.
class SessionMoments : public QObject {
    Q_OBJECT

public:
    struct Thumbnail {
        QUuid id;
        double time = 0; // the live clock when it was added
        QImage image;
    };

    static constexpr int maxThumbnails = 900;
    // No two moments lie closer than this on the live clock.
    static constexpr double minimumSpacing = 2;

    // What the session reads of the live controller; the controller's own
    // isRecording() and elapsed() unless a test gives others.
    struct Clock {
        std::function<bool()> isRecording;
        std::function<double()> elapsed;
    };

    explicit SessionMoments(LiveController& live, QObject* parent = nullptr);
    SessionMoments(LiveController& live, Clock clock, QObject* parent = nullptr);
    ~SessionMoments() override;

    LiveController& live() const { return m_live; }

    // The session's moments in ascending order of time.
    const QList<Moment>& moments() const { return m_moments; }
    // The first moment with this id, in list order.
    std::optional<Moment> moment(const QUuid& id) const;
    const std::optional<LiveController::Recording>& recording() const { return m_recording; }
    // A file of the finished recording was moved (into a draft): moments are
    // cut from its new place.
    void relocateRecording(const QUrl& from, const QUrl& to);
    const std::optional<Moment>& lastAdded() const { return m_lastAdded; }
    const QList<Thumbnail>& thumbnails() const { return m_thumbnails; }
    LiveFormat clipFormat() const { return m_clipFormat; }
    void setClipFormat(LiveFormat format);
    bool isSampling() const { return m_isSampling; }
    CanvasSampler& sampler() const { return *m_sampler; }
    const MomentDetector& detector() const { return m_detector; }
    // The live clock and whether the session records, as the session reads them.
    bool isRecording() const { return m_clock.isRecording(); }
    double elapsed() const { return m_clock.elapsed(); }
    // The furthest the live clock went while the last (or current) session
    // recorded; 0 before the first. Views keep their time range with it once
    // the clock is set back at the end of a stream.
    double sessionEnd() const { return m_sessionEnd; }
    // Takes the live clock's value into sessionEnd while recording.
    void noteClock();

    // Adds a moment at `at` (now when none) on the live clock, never later
    // than the clock and never earlier than 0. Nothing while the session does
    // not record or within 2 s of another moment.
    std::optional<Moment> addMoment(Moment::Origin origin, std::optional<double> at = std::nullopt);
    // One chat message arrived at `date`: counted by the detector while the
    // session records; a burst adds a chat-spike moment now.
    std::optional<Moment> noteChatMessage(const QDateTime& date);
    // The newest chat list (oldest first, at most a few hundred, as the
    // live controller keeps it): each message not in the list seen before
    // goes to noteChatMessage() once, with the current date. Counting by id
    // keeps counting when the list is full and only shifts.
    void noteChatMessages(const QList<ChatMessage>& newest);
    // The picture for a time: the newest taken at or before it, else the
    // oldest; none without pictures.
    std::optional<QImage> thumbnailAt(double time) const;
    // Removes every moment with this id; the others keep their order. The
    // list is written (and announced) once even when no moment has the id.
    void removeMoment(const QUuid& id);

    // Takes one picture of the stream (dropped while not recording).
    void addThumbnail(const QImage& image);
    // Follows the recording: on, it empties the moments, pictures and
    // recording of the last session and attaches the sampler to the main
    // mixer; off, it detaches the sampler. Repeating a value does nothing.
    void setSampling(bool on);

signals:
    void momentsChanged();
    void recordingChanged();
    void lastAddedChanged();
    void thumbnailsChanged();
    void clipFormatChanged(olvo::LiveFormat format);

private:
    LiveController& m_live;
    Clock m_clock;
    QList<Moment> m_moments;
    std::optional<LiveController::Recording> m_recording;
    std::optional<Moment> m_lastAdded;
    QList<Thumbnail> m_thumbnails;
    LiveFormat m_clipFormat = LiveFormat::horizontal;
    std::shared_ptr<CanvasSampler> m_sampler;
    // The mixer the sampler was attached to, for detaching from the same one.
    std::weak_ptr<MediaMixer> m_sampledMixer;
    bool m_isSampling = false;
    double m_sessionEnd = 0;
    MomentDetector m_detector;
    QSet<QUuid> m_seenChat; // the ids of the last chat list seen
};

} // namespace olvo
