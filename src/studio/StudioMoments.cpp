// Stream recordings and moments in the editor: a finished recording opened
// as a project, a moment's clip as a project of its own or appended to the
// open one, cut from the recording still being made while the stream runs.
#include "studio/StudioModel.h"

#include "engine/AssetLibrary.h"
#include "engine/WorkerTask.h"
#include "streaming/session/LiveController.h"
#include "streaming/moments/SessionMoments.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaPassthrough.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace olvo {

namespace {

const QString notOnDiskYet = QStringLiteral(
    "That moment isn't on disk yet — the recording saves every 10 seconds. Try again shortly.");
const QString unreadableRecording = QStringLiteral("Couldn't read the session recording.");

// The length of a media file, read on a worker; nothing when unreadable.
std::optional<double> readDuration(const QUrl& url)
{
    try {
        const MediaAsset asset(url);
        return asset.duration().seconds();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct CutOutcome {
    std::optional<PassthroughCut> cut;
    QString path;
    std::optional<QString> failure; // "Couldn't cut that moment…" in full
};

CutOutcome cutOnWorker(const QString& input, double start, double end)
{
    CutOutcome outcome;
    try {
        outcome.path = TemporaryFiles::shared().createFile(QStringLiteral("moment"), QStringLiteral("mp4"));
    } catch (const std::exception&) {
        outcome.failure = QStringLiteral("Couldn't cut that moment.");
        return outcome;
    }
    try {
        outcome.cut = exportPassthrough(input, outcome.path, start, end);
    } catch (const std::exception& error) {
        QFile::remove(outcome.path);
        outcome.failure = QStringLiteral("Couldn't cut that moment — ") + QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace

void StudioModel::setCurrentMoment(std::optional<Moment> moment)
{
    if (m_currentMoment == moment)
        return;
    m_currentMoment = std::move(moment);
    emit currentMomentChanged();
}

MomentRecordings StudioModel::momentRecordings() const
{
    if (m_momentRecordings)
        return m_momentRecordings();
    // Clips are cut in the format the session chose in the dual format, in
    // the one the main mixer carries otherwise; from the session's finished
    // recording of that format, else from the file still being written.
    MomentRecordings recordings;
    const bool vertical = m_live->dualFormat() ? m_session->clipFormat() == LiveFormat::vertical
                                               : m_live->primaryFormat() == LiveFormat::vertical;
    recordings.format = vertical ? LiveFormat::vertical : LiveFormat::horizontal;
    if (const std::optional<LiveController::Recording>& finished = m_session->recording()) {
        recordings.finished = vertical ? finished->verticalURL.value_or(finished->url) : finished->url;
        recordings.liveOffset = finished->liveOffset;
    } else {
        recordings.liveOffset = m_live->liveOffset();
    }
    recordings.inProgress = m_live->vodURL(vertical);
    return recordings;
}

QCoro::Task<> StudioModel::openRecording(QUrl url, QDateTime startedAt, QUuid id)
{
    const QPointer<StudioModel> self(this);
    const std::optional<Project> project = co_await makeLiveVODProject(url, startedAt, id);
    if (!self)
        co_return;
    if (!project) {
        setBanner(QStringLiteral("Couldn't open the stream recording."));
        co_return;
    }
    open(*project);
    if (m_store->project().id == project->id)
        setWorkspace(Workspace::studio);
}

QCoro::Task<std::optional<MomentClip>> StudioModel::resolveMoment(Moment live)
{
    const QPointer<StudioModel> self(this);
    const MomentRecordings recordings = momentRecordings();
    // Where the moment lies in the files, which began before the stream
    // went live.
    Moment moment = live;
    if (std::isfinite(recordings.liveOffset) && recordings.liveOffset > 0)
        moment.time += recordings.liveOffset;
    if (!recordings.finished) {
        if (!recordings.inProgress) {
            setBanner(QStringLiteral("Turn on Recording (VOD) in Outputs to cut moments while you're live."));
            co_return std::nullopt;
        }
        co_return co_await cutLiveMoment(moment, *recordings.inProgress, recordings.format);
    }

    AssetLibrary& library = AssetLibrary::shared();
    const QString assetID = library.registerAsset(*recordings.finished);
    if (!library.asset(assetID)) {
        setBanner(unreadableRecording);
        co_return std::nullopt;
    }
    const QUrl file = *recordings.finished;
    const QFuture<std::optional<double>> measuring = runOnWorker([file] { return readDuration(file); });
    const std::optional<double> seconds = co_await measuring;
    if (!self)
        co_return std::nullopt;
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        setBanner(unreadableRecording);
        co_return std::nullopt;
    }
    library.setDuration(*seconds, assetID);
    const std::optional<MomentRange> range = momentRange(moment, *seconds);
    if (!range) {
        setBanner(QStringLiteral("That moment is outside the recorded range."));
        co_return std::nullopt;
    }
    co_return MomentClip{assetID, range->start, range->duration, recordings.format};
}

QCoro::Task<std::optional<MomentClip>> StudioModel::cutLiveMoment(Moment moment, QUrl file, LiveFormat format)
{
    const QPointer<StudioModel> self(this);
    const QFuture<std::optional<double>> measuring = runOnWorker([file] { return readDuration(file); });
    const std::optional<double> available = co_await measuring;
    if (!self)
        co_return std::nullopt;
    const double start = std::max(moment.time - moment.leadIn, 0.0);
    if (!available || !std::isfinite(*available) || *available <= start + 0.5) {
        setBanner(notOnDiskYet);
        co_return std::nullopt;
    }
    const double wantedEnd = moment.time + moment.leadOut;
    const double end = std::min(*available, wantedEnd);

    const QString input = file.toLocalFile();
    const QFuture<CutOutcome> cutting = runOnWorker([input, start, end] { return cutOnWorker(input, start, end); });
    const CutOutcome outcome = co_await cutting;
    if (!self)
        co_return std::nullopt;
    if (outcome.failure) {
        setBanner(*outcome.failure);
        co_return std::nullopt;
    }

    AssetLibrary& library = AssetLibrary::shared();
    const QUrl output = QUrl::fromLocalFile(outcome.path);
    const QString assetID = library.registerAsset(output);
    const QFuture<std::optional<double>> measuringCut = runOnWorker([output] { return readDuration(output); });
    const std::optional<double> written = co_await measuringCut;
    if (!self)
        co_return std::nullopt;
    const double length = written && std::isfinite(*written) && *written > 0 ? *written : end - start;
    library.setDuration(length, assetID);
    if (end < wantedEnd - 0.5)
        setBanner(QStringLiteral("Cut up to the last saved second — the end of the moment is still being recorded."));
    co_return MomentClip{assetID, 0, length, format};
}

QCoro::Task<> StudioModel::openMoment(Moment moment)
{
    const QPointer<StudioModel> self(this);
    const std::optional<MomentClip> clip = co_await resolveMoment(moment);
    if (!self || !clip)
        co_return;
    const SaveResult saved = leaveProject();
    if (saved.error) {
        resumeAdoption();
        setBanner(QStringLiteral("Couldn't open the moment — saving the current project failed: ") + *saved.error);
        co_return;
    }
    m_store->loadProject(makeMomentProject(moment, *clip));
    m_isStored = false;
    resumeAdoption();
    setCurrentMoment(moment);
    m_playback->rebuild(m_store->project(), std::nullopt);
    setWorkspace(Workspace::studio);
}

QCoro::Task<> StudioModel::addMomentToEdit(Moment moment)
{
    const QPointer<StudioModel> self(this);
    const std::optional<MomentClip> clip = co_await resolveMoment(moment);
    if (!self || !clip)
        co_return;
    const int before = m_store->project().videoClips.size();
    m_store->appendClip(clip->assetID, clip->duration, clip->sourceStart);
    if (m_store->project().videoClips.size() == before) {
        setBanner(QStringLiteral("Couldn't add that moment to the edit."));
        co_return;
    }
    const double start = std::max(m_store->project().duration() - clip->duration, 0.0);
    m_store->setPlayhead(start);
    m_playback->seek(start);
}

QCoro::Task<> StudioModel::addMomentToEdit(QUuid id)
{
    const std::optional<Moment> moment = m_session->moment(id);
    if (!moment)
        co_return;
    co_await addMomentToEdit(*moment);
}

QCoro::Task<> StudioModel::addMomentsToEdit(QList<QUuid> ids)
{
    for (const QUuid& id : ids) {
        auto adding = addMomentToEdit(id);
        co_await adding;
    }
}

} // namespace olvo
