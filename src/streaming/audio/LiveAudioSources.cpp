/*
 * Keeps the list of extra audio sources and the microphone's settings, stores them in QSettings
 * and brings them to the mixers. The setters change the shared State at once; the work on devices
 * and mixers is queued through inTurn(), which runs one step after the other. Slow calls inside a
 * step go to a worker, and the step then goes on with its own copies of the list and mixers. Track
 * 0 carries the microphone, the tracks from 1 on the sources by list position. While something is
 * attached, a timer looks for recordings that ended and inputs that drift.
 */
#include "streaming/audio/LiveAudioSources.h"

#include "document/StorageFiles.h"
#include "engine/WorkerTask.h"
#include "streaming/audio/DesktopAudioFeed.h"
#include "streaming/control/StoredRecord.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerSettings.h"

#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace olvo {

namespace {

using Mixers = std::vector<std::shared_ptr<MediaMixer>>;

constexpr int feedWatchInterval = 500; // ms

using storage::printDiagnostic;

// Cuts a list that is too long, keeping its first entries, and mends the levels: 3 becomes 1.5,
// NaN becomes 1.
QList<LiveAudioSource> inRange(QList<LiveAudioSource> sources)
{
    if (sources.size() > LiveAudioSources::maxSources)
        sources.resize(LiveAudioSources::maxSources);
    for (LiveAudioSource& source : sources)
        source.volume = LiveAudioSource::clampedVolume(source.volume).value_or(1.0);
    return sources;
}

// A missing entry and an unreadable one both give an empty list, but only the unreadable one is
// reported. The stored text stays as it is until the next save.
QList<LiveAudioSource> loadSources()
{
    const QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, LiveAudioSources::sourcesKey);
    if (!text)
        return {};
    std::optional<QList<LiveAudioSource>> sources = LiveAudioSource::listFromJson(*text);
    if (!sources) {
        printDiagnostic(QStringLiteral("Olvo: the stored audio sources are unreadable; starting with none"));
        return {};
    }
    return inRange(std::move(*sources));
}

double loadMicVolume()
{
    const QVariant value = QSettings().value(QString::fromLatin1(LiveAudioSources::micVolumeKey));
    bool ok = false;
    const double volume = value.toDouble(&ok);
    if (!value.isValid() || !ok)
        return 1.0;
    return LiveAudioSource::clampedVolume(volume).value_or(1.0);
}

std::optional<QString> loadMicDevice()
{
    const QVariant value = QSettings().value(QString::fromLatin1(LiveAudioSources::micDeviceKey));
    // No stored key means that the microphone follows the default input; setMicDevice() removes
    // the key for that choice.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

// The device of the chosen microphone when present, else the default input.
std::optional<AudioDevice> microphoneAmong(const AudioDeviceList& devices, const std::optional<QString>& chosen)
{
    if (chosen) {
        if (const AudioDevice* device = devices.findSource(*chosen))
            return *device;
    }
    // A chosen device that is absent falls through to here. The default input counts only when its
    // kind is `source`; otherwise there is no microphone.
    const AudioDevice* fallback = devices.findSource(devices.defaultSource);
    if (fallback && fallback->kind == AudioDevice::Kind::source)
        return *fallback;
    return std::nullopt;
}

// The inputs among `devices`, as offered for adding or as the microphone.
QList<LiveAudioSources::Device> microphonesIn(const AudioDeviceList& devices)
{
    QList<LiveAudioSources::Device> offered;
    for (const AudioDevice& device : devices.microphones())
        offered.append(LiveAudioSources::Device{device.name, device.description});
    return offered;
}

// Attaches `device` (or none) to `track` of each mixer in turn; a mixer that
// refuses is passed over.
void attachOnEach(const Mixers& mixers, const std::optional<AudioDevice>& device, int track)
{
    for (const std::shared_ptr<MediaMixer>& mixer : mixers) {
        try {
            mixer->attachAudio(device, track);
        } catch (const std::exception&) {
        }
    }
}

} // namespace

// Everything the asynchronous work touches, shared with it, so that work
// still under way when the object goes finds what it needs.
struct LiveAudioSources::State {
    // Turns null when the object is destroyed, so a step that goes on afterwards emits nothing.
    QPointer<LiveAudioSources> owner;
    // Set by the destructor. attachStep() reads it before and after it opens a desktop recording,
    // so that none is kept for an object that is gone.
    bool closed = false;

    // No lock guards these fields: worker jobs get copies of what they need and call nothing but
    // devices() on the state.
    QList<LiveAudioSource> sources;
    QMap<QUuid, QString> problems;
    std::optional<QString> micDeviceID;
    double micVolume = 1.0;
    bool isMicMuted = false;
    Mixers mixers;

    // What the last attach set up, for the next detach.
    std::map<QUuid, std::unique_ptr<DesktopAudioFeed>> desktopFeeds;
    // Holds a track from the moment its source's turn comes, even if attaching then fails, so that
    // a detach covers it.
    std::vector<int> attachedTracks;
    // By source id, the track whose clock watchSources() asks the mixers about.
    std::map<QUuid, int> attachedInputs; // the input sources among them
    // The mixers of the last attach. setMixers() may have replaced `mixers` since, and the detach
    // has to reach the old ones.
    Mixers attachedMixers;

    // The end of the last piece of work asked for: each waits for it.
    QFuture<void> tail;

    // One sound server connection for looking at devices (any thread).
    std::mutex connectionLock;
    std::shared_ptr<AudioConnection> connection;

    // Blocks while it connects, and throws AudioError when that fails. The lock is held
    // throughout, so that two jobs share one new connection instead of opening two; a connection
    // that broke is replaced at the next call.
    AudioDeviceList devices()
    {
        std::lock_guard guard(connectionLock);
        if (!connection || !connection->isConnected())
            connection = AudioConnection::connect();
        return connection->devices();
    }

    // Sets the problem of a source, or clears it when `problem` is none. The signal goes out only
    // when the text really changes: watchSources() calls this on every tick for a source that has
    // failed.
    void setProblem(const QUuid& id, const std::optional<QString>& problem)
    {
        const auto old = problems.constFind(id);
        const bool had = old != problems.constEnd();
        if (problem) {
            if (had && *old == *problem)
                return;
            problems.insert(id, *problem);
        } else {
            if (!had)
                return;
            problems.remove(id);
        }
        if (owner)
            emit owner->problemsChanged();
    }

    // The watch over what runs follows what runs.
    void feedsChanged()
    {
        if (owner)
            owner->watchSources();
    }
};

namespace {

using StatePtr = std::shared_ptr<LiveAudioSources::State>;
using Step = std::function<QCoro::Task<>(StatePtr)>;

// Runs `step` once every piece of work asked for before it has ended.
QCoro::Task<> inTurn(StatePtr state, Step step)
{
    // The parameters are taken by value, so the coroutine itself keeps the state and the step
    // alive after the caller has returned.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // A QCoro task runs at once up to its first wait, so the place in the queue is taken during
    // the call. With attach, detach and apply called in a row, detach waits for attach's future
    // and apply for detach's.
    QFuture<void> previous = std::exchange(state->tail, done->future());
    if (previous.isValid())
        co_await previous;
    // A step's exception ends here: the caller's await does not throw for it, and the work queued
    // behind still gets its turn.
    try {
        co_await step(state);
    } catch (const std::exception& error) {
        printDiagnostic(QStringLiteral("Olvo: audio sources: %1").arg(QString::fromUtf8(error.what())));
    }
    done->finish();
}

// Undoes the last attach: first the desktop recordings are stopped, so that no block arrives for a
// track being cleared, then the tracks are emptied on the mixers they were attached to.
QCoro::Task<> detachStep(StatePtr state)
{
    // Emptied before the waits below. A timer tick during a stop would otherwise find a feed that
    // no longer runs and report it as failed.
    std::map<QUuid, std::unique_ptr<DesktopAudioFeed>> feeds = std::move(state->desktopFeeds);
    state->desktopFeeds.clear();
    for (auto& [id, feed] : feeds)
        co_await feed->stop();
    const std::vector<int> tracks = std::exchange(state->attachedTracks, {});
    // Cleared before the mixers let go of the tracks, so that the watch does not ask about the
    // clock of a detached input.
    state->attachedInputs.clear();
    const Mixers mixers = std::exchange(state->attachedMixers, {});
    for (const std::shared_ptr<MediaMixer>& mixer : mixers) {
        auto detach = [mixer, tracks] {
            for (int track : tracks)
                attachOnEach({mixer}, std::nullopt, track);
            return true;
        };
        QFuture<bool> detaching = runOnWorker(std::move(detach));
        co_await detaching;
    }
}

// The desktop audio of one source into `track` of each mixer. Each mixer
// gets the blocks on the recording's thread, one after the other in the
// order they were recorded.
DesktopAudioFeed::SampleHandler handOff(Mixers mixers, int track)
{
    // The handler holds the mixers by shared pointer, so they live at least as long as the feed
    // that calls it. An exception is caught for each mixer, and the others still get the block.
    return [mixers = std::move(mixers), track](const float* interleaved, std::size_t frames) {
        for (const std::shared_ptr<MediaMixer>& mixer : mixers) {
            try {
                mixer->appendAudio(track, interleaved, frames);
            } catch (const std::exception&) {
            }
        }
    };
}

// Attaches the sources in list order, one at a time. A source that fails gets a problem text and
// the loop goes on with the next.
QCoro::Task<> attachStep(StatePtr state)
{
    if (state->mixers.empty() || state->closed)
        co_return;
    // The fields below describe one attach only. Overwriting them while something is still
    // attached would lose the tracks and mixers to detach.
    if (!state->attachedTracks.empty() || !state->desktopFeeds.empty())
        co_await detachStep(state);

    // Setters may change the state while this coroutine waits; track numbers must come from one
    // unchanging list.
    const QList<LiveAudioSource> sources = state->sources;
    const Mixers mixers = state->mixers;
    state->attachedMixers = mixers;

    // Which inputs are present: asked once for the whole attach.
    std::optional<AudioDeviceList> devices;
    // With no input that names a device, the sound server is not asked.
    const bool hasInputs = std::any_of(sources.cbegin(), sources.cend(), [](const LiveAudioSource& source) {
        return source.kind == LiveAudioSource::Kind::input && source.deviceID;
    });
    if (hasInputs) {
        auto look = [state]() -> std::optional<AudioDeviceList> {
            try {
                return state->devices();
            } catch (const AudioError&) {
                // Without a device list each input below counts as not connected, while desktop
                // audio is still tried.
                return std::nullopt;
            }
        };
        QFuture<std::optional<AudioDeviceList>> looking = runOnWorker(std::move(look));
        devices = co_await looking;
    }

    for (qsizetype i = 0; i < sources.size(); ++i) {
        const LiveAudioSource& source = sources[i];
        const int track = LiveAudioSources::trackFor(i);
        state->attachedTracks.push_back(track);
        if (source.kind == LiveAudioSource::Kind::desktop) {
            if (state->closed)
                continue;
            auto feed = std::make_unique<DesktopAudioFeed>();
            feed->setOnSample(handOff(mixers, track));
            bool started = true;
            try {
                co_await feed->start();
            } catch (const std::exception& error) {
                started = false;
                printDiagnostic(QStringLiteral("Olvo: desktop audio does not start: %1").arg(QString::fromUtf8(error.what())));
            }
            if (started && state->closed)
                continue; // the object went while it started: dropping it ends it
            if (started) {
                // Only a feed that started gets here, so a feed in this map that is not running
                // has ended since.
                state->desktopFeeds[source.id] = std::move(feed);
                state->setProblem(source.id, std::nullopt);
                state->feedsChanged();
            } else {
                state->setProblem(source.id, LiveAudioSources::desktopProblemText());
            }
            continue;
        }
        // Null in three cases: the look at the devices failed, the source names no device, or the
        // device is absent.
        const AudioDevice* device = devices && source.deviceID ? devices->findSource(*source.deviceID) : nullptr;
        if (!device) {
            state->setProblem(source.id, LiveAudioSources::notConnectedText());
            continue;
        }
        state->setProblem(source.id, std::nullopt);
        auto attach = [mixers, device = std::optional<AudioDevice>(*device), track] {
            attachOnEach(mixers, device, track);
            return true;
        };
        QFuture<bool> attaching = runOnWorker(std::move(attach));
        co_await attaching;
        // Entered after the attach, so that the watch asks only about tracks that have been
        // through it.
        state->attachedInputs[source.id] = track;
        state->feedsChanged();
    }
}

// Reads the levels when its turn comes, not when it was queued: after several quick changes, each
// waiting step writes the newest values.
QCoro::Task<> applyStep(StatePtr state)
{
    std::map<int, AudioTrackSettings> table;
    table[0] = AudioTrackSettings{float(state->micVolume), state->isMicMuted};
    for (qsizetype i = 0; i < state->sources.size(); ++i) {
        const LiveAudioSource& source = state->sources[i];
        // For example, a first source at 0.5 and muted gives track 1 the settings {0.5, true}.
        table[LiveAudioSources::trackFor(i)] = AudioTrackSettings{float(source.volume), source.isMuted};
    }
    for (const std::shared_ptr<MediaMixer>& mixer : state->mixers) {
        try {
            // Read first, so that the mixer's other audio settings survive. The track table is
            // replaced as a whole, and the overall mute is lifted because muting is done per
            // track.
            MixerAudioSettings settings = mixer->audioSettings();
            settings.tracks = table;
            settings.isMuted = false;
            mixer->setAudioSettings(settings);
        } catch (const std::exception& error) {
            printDiagnostic(QStringLiteral("Olvo: audio levels not written: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    co_return;
}

// Attaches the microphone that `chosen` gives (looked up off the GUI
// thread) to track 0 of each mixer.
QCoro::Task<> microphoneStep(StatePtr state, Mixers mixers, std::optional<QString> chosen)
{
    auto attach = [state, mixers, chosen] {
        // Stays empty when the look at the devices fails; track 0 is then detached instead of
        // keeping its former device.
        std::optional<AudioDevice> microphone;
        try {
            microphone = microphoneAmong(state->devices(), chosen);
        } catch (const AudioError&) {
        }
        attachOnEach(mixers, microphone, 0);
        return true;
    };
    QFuture<bool> attaching = runOnWorker(std::move(attach));
    co_await attaching;
}

// Tracks follow list positions: when the first of three sources is removed, the second moves from
// track 2 to track 1. So everything is detached and attached anew, and the levels are written last
// to match the new places. As a single step in the queue, no other queued work comes between.
QCoro::Task<> reattachStep(StatePtr state)
{
    co_await detachStep(state);
    co_await attachStep(state);
    co_await applyStep(state);
}

} // namespace

QString LiveAudioSources::notConnectedText()
{
    return QStringLiteral("Not connected");
}

QString LiveAudioSources::unfollowedClockText()
{
    return QStringLiteral("Its sound comes at a rate that can't be kept in time; check the device's sample rate");
}

QString LiveAudioSources::desktopProblemText()
{
    return QStringLiteral("Allow recording of the desktop audio (the default output's monitor) for Olvo Studio in the "
                          "sound settings");
}

int LiveAudioSources::trackFor(qsizetype position)
{
    // Position 0 gives track 1, as track 0 is the microphone's; positions past the end share
    // lastTrack.
    return int(std::min<qsizetype>(position + 1, lastTrack));
}

LiveAudioSources::LiveAudioSources(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
    , m_feedWatch(new QTimer(this))
{
    // Loads the stored choices but attaches nothing: there are no mixers yet. The microphone's
    // mute is not stored and starts off. The timer stays idle until watchSources() first finds
    // something to watch.
    m_state->owner = this;
    m_state->sources = loadSources();
    m_state->micDeviceID = loadMicDevice();
    m_state->micVolume = loadMicVolume();
    m_feedWatch->setInterval(feedWatchInterval);
    connect(m_feedWatch, &QTimer::timeout, this, &LiveAudioSources::watchSources);
}

LiveAudioSources::~LiveAudioSources()
{
    // Set before the feeds are dropped: an attach still waiting keeps the state alive, and must
    // see this when it goes on.
    m_state->closed = true;
    m_state->desktopFeeds.clear(); // each ends its recording on a worker
}

const QList<LiveAudioSource>& LiveAudioSources::sources() const
{
    return m_state->sources;
}

// Saves and announces the list but queues no work; what is attached stays until attachSources() or
// a reattach runs.
void LiveAudioSources::setSources(QList<LiveAudioSource> sources)
{
    assignSources(inRange(std::move(sources)));
}

// Expects a list already in range: setSources() passes it through inRange(), the other callers
// check the count and level themselves.
void LiveAudioSources::assignSources(QList<LiveAudioSource> sources)
{
    QSettings settings;
    stored::writeJson(settings, sourcesKey, LiveAudioSource::listToJson(sources));
    settings.sync();
    // The list is saved even when it is equal, but the signal goes out only for a change.
    if (sources == m_state->sources)
        return;
    m_state->sources = std::move(sources);
    emit sourcesChanged();
}

const QMap<QUuid, QString>& LiveAudioSources::problems() const
{
    return m_state->problems;
}

const std::optional<QString>& LiveAudioSources::micDeviceID() const
{
    return m_state->micDeviceID;
}

double LiveAudioSources::micVolume() const
{
    return m_state->micVolume;
}

bool LiveAudioSources::isMicMuted() const
{
    return m_state->isMicMuted;
}

// Reaches the mixers with the next level write, such as applyVolumes().
void LiveAudioSources::setMicMuted(bool muted)
{
    m_state->isMicMuted = muted;
}

const std::vector<std::shared_ptr<MediaMixer>>& LiveAudioSources::mixers() const
{
    return m_state->mixers;
}

// Attaches nothing by itself. Sources already attached stay on the former mixers, which
// attachedMixers remembers, until the next detach.
void LiveAudioSources::setMixers(std::vector<std::shared_ptr<MediaMixer>> mixers)
{
    m_state->mixers = std::move(mixers);
}

std::vector<int> LiveAudioSources::attachedTracks() const
{
    return m_state->attachedTracks;
}

// Lists the sources whose desktop recording was started, in the order of their ids, not of the
// list.
QList<QUuid> LiveAudioSources::desktopFeedIDs() const
{
    QList<QUuid> ids;
    for (const auto& [id, feed] : m_state->desktopFeeds)
        ids.append(id);
    return ids;
}

// Asks the sound server on the calling thread and may block while it connects; findMicrophone()
// does the same on a worker.
std::optional<AudioDevice> LiveAudioSources::currentMicrophone() const
{
    try {
        return microphoneAmong(m_state->devices(), m_state->micDeviceID);
    } catch (const AudioError&) {
        return std::nullopt;
    }
}

QFuture<std::optional<AudioDevice>> LiveAudioSources::findMicrophone() const
{
    // The choice is copied here, on the calling thread, as setMicDevice() may change it while the
    // job runs.
    return runOnWorker([state = m_state, chosen = m_state->micDeviceID]() -> std::optional<AudioDevice> {
        try {
            return microphoneAmong(state->devices(), chosen);
        } catch (const AudioError&) {
            return std::nullopt;
        }
    });
}

QList<LiveAudioSources::Device> LiveAudioSources::availableMicrophones()
{
    try {
        // Opens a connection of its own instead of using the state's shared one.
        return microphonesIn(AudioConnection::connect()->devices());
    } catch (const AudioError&) {
        return {};
    }
}

QFuture<LiveAudioSources::Microphones> LiveAudioSources::findMicrophones() const
{
    return runOnWorker([state = m_state, chosen = m_state->micDeviceID]() -> Microphones {
        try {
            const AudioDeviceList devices = state->devices();
            // Both answers come from one device list, so they cannot disagree about what is
            // plugged in.
            return {microphoneAmong(devices, chosen), microphonesIn(devices)};
        } catch (const AudioError&) {
            return {};
        }
    });
}

QCoro::Task<> LiveAudioSources::attachSources()
{
    return inTurn(m_state, attachStep);
}

QCoro::Task<> LiveAudioSources::detachSources()
{
    return inTurn(m_state, detachStep);
}

QCoro::Task<> LiveAudioSources::applyVolumes()
{
    return inTurn(m_state, applyStep);
}

QCoro::Task<> LiveAudioSources::settled()
{
    const std::shared_ptr<State> state = m_state;
    // More work may be queued during the wait, so the tail is looked at again until the last one
    // has finished. The local pointer keeps the state alive meanwhile.
    while (state->tail.isValid() && !state->tail.isFinished()) {
        QFuture<void> last = state->tail;
        co_await last;
    }
}

void LiveAudioSources::startReattachCycle()
{
    inTurn(m_state, reattachStep); // not awaited: runs on by itself
}

// Enough for a change of level or mute: the attached devices play on without a gap.
void LiveAudioSources::startLevelWrite()
{
    inTurn(m_state, applyStep);
}

bool LiveAudioSources::addInput(const Device& device)
{
    if (m_state->sources.size() >= maxSources)
        return false;
    QList<LiveAudioSource> sources = m_state->sources;
    sources.append(LiveAudioSource{QUuid::createUuid(), LiveAudioSource::Kind::input, device.name, device.id, 1.0, false});
    assignSources(std::move(sources));
    startReattachCycle();
    return true;
}

// Refuses a second desktop source as well as one beyond maxSources.
bool LiveAudioSources::addDesktopAudio()
{
    const bool hasDesktop = std::any_of(m_state->sources.cbegin(), m_state->sources.cend(), [](const LiveAudioSource& source) {
        return source.kind == LiveAudioSource::Kind::desktop;
    });
    if (hasDesktop || m_state->sources.size() >= maxSources)
        return false;
    QList<LiveAudioSource> sources = m_state->sources;
    sources.append(LiveAudioSource{QUuid::createUuid(), LiveAudioSource::Kind::desktop,
                                   QStringLiteral("Desktop audio"), std::nullopt, 1.0, false});
    assignSources(std::move(sources));
    startReattachCycle();
    return true;
}

void LiveAudioSources::removeSource(const QUuid& id)
{
    QList<LiveAudioSource> sources = m_state->sources;
    sources.removeIf([&id](const LiveAudioSource& source) { return source.id == id; });
    assignSources(std::move(sources));
    // A removed source has no further turn in attachStep(), which would otherwise clear its
    // problem.
    m_state->setProblem(id, std::nullopt);
    startReattachCycle();
}

void LiveAudioSources::setVolume(double volume, const QUuid& id)
{
    const std::optional<double> level = LiveAudioSource::clampedVolume(volume);
    if (!level)
        return;
    // The change is made on a copy, because assignSources() compares with the state: changed in
    // place, the lists would be equal and no signal would follow.
    QList<LiveAudioSource> sources = m_state->sources;
    const auto found = std::find_if(sources.begin(), sources.end(), [&id](const LiveAudioSource& s) { return s.id == id; });
    if (found == sources.end())
        return;
    found->volume = *level;
    assignSources(std::move(sources));
    startLevelWrite();
}

void LiveAudioSources::setMuted(bool muted, const QUuid& id)
{
    QList<LiveAudioSource> sources = m_state->sources;
    const auto found = std::find_if(sources.begin(), sources.end(), [&id](const LiveAudioSource& s) { return s.id == id; });
    if (found == sources.end())
        return;
    found->isMuted = muted;
    assignSources(std::move(sources));
    startLevelWrite();
}

void LiveAudioSources::setMicVolume(double volume)
{
    const std::optional<double> level = LiveAudioSource::clampedVolume(volume);
    if (!level)
        return;
    QSettings settings;
    settings.setValue(QString::fromLatin1(micVolumeKey), *level);
    settings.sync();
    if (*level != m_state->micVolume) {
        m_state->micVolume = *level;
        emit micVolumeChanged();
    }
    // Queued even when the level is unchanged, so the mixers are brought in line either way.
    startLevelWrite();
}

void LiveAudioSources::setMicDevice(const std::optional<QString>& deviceID)
{
    QSettings settings;
    if (deviceID)
        settings.setValue(QString::fromLatin1(micDeviceKey), *deviceID);
    else
        settings.remove(QString::fromLatin1(micDeviceKey));
    settings.sync();
    if (deviceID != m_state->micDeviceID) {
        m_state->micDeviceID = deviceID;
        emit micDeviceIDChanged();
    }
    // The microphone and the mixers as they are now; the device is looked up
    // off the GUI thread.
    const Mixers mixers = m_state->mixers;
    // A plain function, not a coroutine: its captures are copied into microphoneStep()'s own
    // parameters, so the running step does not depend on this lambda.
    const Step attachMicrophone = [mixers, deviceID](StatePtr state) {
        return microphoneStep(std::move(state), mixers, deviceID);
    };
    inTurn(m_state, attachMicrophone);
}

// Called by attachStep() after each source it attaches and then by the timer, which it starts and
// stops itself: with nothing left to watch, the next tick is the last.
void LiveAudioSources::watchSources()
{
    if (m_state->desktopFeeds.empty() && m_state->attachedInputs.empty()) {
        m_feedWatch->stop();
        return;
    }
    if (!m_feedWatch->isActive())
        m_feedWatch->start();
    // A recording that ended by itself (the output went away, the server
    // quit) leaves its source silent until the next attach: say so.
    for (const auto& [id, feed] : m_state->desktopFeeds) {
        if (!feed->isRunning())
            m_state->setProblem(id, desktopProblemText());
    }
    // An input whose rate the mixers can't follow jumps until the next
    // attach: say so.
    for (const auto& [id, track] : m_state->attachedInputs) {
        // One mixer that cannot follow the input's rate is enough to report it.
        const bool followed = std::all_of(m_state->attachedMixers.cbegin(), m_state->attachedMixers.cend(),
                                          [track = track](const std::shared_ptr<MediaMixer>& mixer) {
                                              return mixer->isAudioClockFollowed(track);
                                          });
        if (!followed)
            m_state->setProblem(id, unfollowedClockText());
    }
}

} // namespace olvo
