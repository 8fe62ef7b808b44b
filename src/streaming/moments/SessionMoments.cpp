/*
 * Gathers moments and small pictures while the clock reports a recording, and keeps them
 * afterwards until the next recording starts. The controller's signals drive it: a change of
 * recording reaches setSampling(), which clears the last session and attaches the sampler, whose
 * pictures then arrive in addThumbnail(). Chat lists pass through noteChatMessages() and
 * noteChatMessage() to the detector, and a burst ends in addMoment(), the one place that adds to
 * the list.
 */
#include "streaming/moments/SessionMoments.h"

#include "platform/livekit/MediaMixer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace olvo {

SessionMoments::SessionMoments(LiveController& live, QObject* parent)
    : SessionMoments(live, Clock {}, parent)
{
}

SessionMoments::SessionMoments(LiveController& live, Clock clock, QObject* parent)
    : QObject(parent)
    , m_live(live)
    , m_clock(std::move(clock))
    , m_sampler(std::make_shared<CanvasSampler>(4, 96))
{
    // Each function is filled in separately, so a caller may replace just one. The defaults hold
    // the controller by reference, so it has to outlive their use.
    if (!m_clock.isRecording)
        m_clock.isRecording = [&live] { return live.isRecording(); };
    if (!m_clock.elapsed)
        m_clock.elapsed = [&live] { return live.elapsed(); };

    // The sampler calls on the mixer's thread: each picture crosses to this
    // thread as one queued call, dropped once the session moments are gone.
    QPointer<SessionMoments> self(this);
    m_sampler->onImage = [self](const QImage& image) {
        // The application object receives the call because this object may already be gone when
        // the mixer's thread posts it; self is tested only once the call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image] {
                if (self)
                    self->addThumbnail(image);
            },
            Qt::QueuedConnection);
    };
    // Only a present value is taken: when the controller clears its own, the last recording stays
    // here until setSampling(true) drops it.
    connect(&live, &LiveController::finishedChanged, this, [this] {
        if (m_live.finished()) {
            m_recording = m_live.finished();
            emit recordingChanged();
        }
    });
    connect(&live, &LiveController::elapsedChanged, this, &SessionMoments::noteClock);
    connect(&live, &LiveController::isRecordingChanged, this, [this](bool on) { setSampling(on); },
            Qt::QueuedConnection);
}

SessionMoments::~SessionMoments()
{
    // A mixer that is gone, or was never attached, locks to null and leaves nothing to detach
    // from.
    if (std::shared_ptr<MediaMixer> mixer = m_sampledMixer.lock())
        mixer->removeOutput(m_sampler);
}

void SessionMoments::relocateRecording(const QUrl& from, const QUrl& to)
{
    if (!m_recording)
        return;
    // Both addresses are compared before the signal, so one call announces at most one change.
    bool moved = false;
    if (m_recording->url == from) {
        m_recording->url = to;
        moved = true;
    }
    if (m_recording->verticalURL == from) {
        m_recording->verticalURL = to;
        moved = true;
    }
    if (moved)
        emit recordingChanged();
}

std::optional<Moment> SessionMoments::moment(const QUuid& id) const
{
    for (const Moment& moment : m_moments) {
        if (moment.id == id)
            return moment;
    }
    return std::nullopt;
}

void SessionMoments::noteClock()
{
    // The maximum survives a clock that is set back: after 120, a reading of 0 leaves 120.
    if (m_clock.isRecording())
        m_sessionEnd = std::max(m_sessionEnd, m_clock.elapsed());
}

void SessionMoments::setClipFormat(LiveFormat format)
{
    if (m_clipFormat == format)
        return;
    m_clipFormat = format;
    emit clipFormatChanged(format);
}

std::optional<Moment> SessionMoments::addMoment(Moment::Origin origin, std::optional<double> at)
{
    if (!m_clock.isRecording())
        return std::nullopt;
    const double now = m_clock.elapsed();
    // The order of arguments matters: std::min returns its first when the comparison fails, so NaN
    // comes through for the next test to turn into 0. Swapped, it would become now.
    double time = std::min(at.value_or(now), now);
    // A time before the stream began (or no number at all) is its start.
    if (!(time >= 0))
        time = 0;
    // Measured after the clamping and whatever the origins: beside a moment at 10 s, 11.9 is
    // refused and 12 is accepted.
    for (const Moment& other : m_moments) {
        if (std::abs(time - other.time) < minimumSpacing)
            return std::nullopt;
    }
    Moment made;
    made.id = QUuid::createUuid();
    made.time = time;
    made.origin = origin;
    m_moments.append(made);
    // A moment given an earlier time than now was appended out of place; sorting restores the
    // ascending order moments() promises.
    std::stable_sort(m_moments.begin(), m_moments.end(),
                     [](const Moment& a, const Moment& b) { return a.time < b.time; });
    emit momentsChanged();
    // Set between the two signals: a listener of momentsChanged() still reads the previous
    // lastAdded().
    m_lastAdded = made;
    emit lastAddedChanged();
    return made;
}

std::optional<Moment> SessionMoments::noteChatMessage(const QDateTime& date)
{
    if (!m_clock.isRecording())
        return std::nullopt;
    if (!m_detector.observe(date))
        return std::nullopt;
    // The detector has started its cooldown by now, even if addMoment() refuses the moment for
    // lying too close to another.
    return addMoment(Moment::Origin::chatSpike);
}

void SessionMoments::noteChatMessages(const QList<ChatMessage>& newest)
{
    QSet<QUuid> seen;
    seen.reserve(newest.size());
    for (const ChatMessage& message : newest) {
        if (message.isNotice)
            continue; // the client's word, not the viewers'
        seen.insert(message.id);
        // Compared with the previous list, not the one being built. Ids are remembered even while
        // nothing records, so messages already listed before a recording are not counted when it
        // starts.
        if (!m_seenChat.contains(message.id))
            noteChatMessage(QDateTime::currentDateTimeUtc());
    }
    // Replaced rather than extended, so the set never outgrows one chat list.
    m_seenChat = std::move(seen);
}

std::optional<QImage> SessionMoments::thumbnailAt(double time) const
{
    if (m_thumbnails.isEmpty())
        return std::nullopt;
    // Pictures are appended as the clock advances, so the first hit from the back is the newest
    // that fits. With pictures at 4, 8 and 12 s, a time of 10 gives the one at 8, and a time of 2
    // falls through to the one at 4.
    for (auto it = m_thumbnails.crbegin(); it != m_thumbnails.crend(); ++it) {
        if (it->time <= time)
            return it->image;
    }
    return m_thumbnails.front().image;
}

void SessionMoments::removeMoment(const QUuid& id)
{
    m_moments.removeIf([&id](const Moment& moment) { return moment.id == id; });
    emit momentsChanged();
}

void SessionMoments::addThumbnail(const QImage& image)
{
    // A picture queued before the recording ended can still arrive after it.
    if (!m_clock.isRecording())
        return;
    noteClock();
    m_thumbnails.append({QUuid::createUuid(), m_clock.elapsed(), image});
    // The oldest go first: 900 pictures, one every 4 s, cover the last hour.
    if (m_thumbnails.size() > maxThumbnails)
        m_thumbnails.remove(0, m_thumbnails.size() - maxThumbnails);
    emit thumbnailsChanged();
}

void SessionMoments::setSampling(bool on)
{
    if (on == m_isSampling)
        return;
    m_isSampling = on;
    if (on) {
        // Clearing happens at the start of a recording, not at its end, so clips can still be cut
        // from a finished session. The last added moment, the clip format and the detector's
        // memory are left as they are.
        m_sessionEnd = 0;
        m_thumbnails.clear();
        emit thumbnailsChanged();
        m_moments.clear();
        emit momentsChanged();
        m_recording.reset();
        emit recordingChanged();
        // Without a mixer the session still counts as sampling, but no pictures come.
        if (std::shared_ptr<MediaMixer> mixer = m_live.mixer()) {
            mixer->addOutput(m_sampler);
            m_sampledMixer = mixer;
        }
    } else if (std::shared_ptr<MediaMixer> mixer = m_sampledMixer.lock()) {
        mixer->removeOutput(m_sampler);
        m_sampledMixer.reset();
    }
}

} // namespace olvo
