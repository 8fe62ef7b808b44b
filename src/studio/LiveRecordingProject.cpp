/*
 * Builds editor projects from recorded streams. makeLiveVODProject() registers the recording,
 * probes it on a worker, then saves a project with one clip over its whole length and reads it
 * back. For a single moment, momentRange() fits the wanted stretch into the recording and
 * makeMomentProject() makes an unsaved project from a finished clip description. Both kinds of
 * project share setFormat() and makeClip().
 */
#include "studio/LiveRecordingProject.h"

#include "document/DocumentError.h"
#include "document/ProjectStore.h"
#include "document/StorageError.h"
#include "engine/AssetLibrary.h"
#include "engine/WorkerTask.h"
#include "studio/StudioModel.h"

#include <QLocale>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <cstdio>

namespace olvo {

namespace {

// What the recording's file holds: its length and its first video track's
// upright size (nothing when the tracks cannot be read or there is none).
struct RecordingProbe {
    std::optional<double> seconds;
    std::optional<QSizeF> uprightSize;
};

RecordingProbe probeRecording(const std::shared_ptr<const MediaAsset>& asset)
{
    RecordingProbe probe;
    try {
        const double seconds = asset->duration().seconds();
        probe.seconds = seconds;
    } catch (const std::exception&) {
        // Without a length the caller gives up, so the tracks aren't tried.
        return probe;
    }
    // A failure from here on keeps the length found above, which is enough for a project.
    try {
        const auto video = asset->tracks(MediaType::video);
        if (!video.empty()) {
            const MediaTrack& track = video.front();
            const double w = track.naturalSize.width(), h = track.naturalSize.height();
            const AffineTransform& t = track.preferredTransform;
            // Only the turning and scaling part of the transform is applied, so a side can come
            // out negative: 1920×1080 turned by a = 0, b = 1, c = -1, d = 0 gives -1080×1920.
            // Users of the size must take absolute values.
            probe.uprightSize = QSizeF(t.a * w + t.c * h, t.b * w + t.d * h);
        }
    } catch (const std::exception&) {
    }
    return probe;
}

Date dateOf(const QDateTime& time)
{
    // Seconds between 1970-01-01 and 2001-01-01.
    constexpr double referenceOffset = 978307200;
    // Times before 2001 come out negative; milliseconds stay as the fraction.
    return Date{double(time.toMSecsSinceEpoch()) / 1000.0 - referenceOffset};
}

void setFormat(Project& project, LiveFormat format)
{
    if (format == LiveFormat::horizontal) {
        project.aspectRatio = AspectRatio::landscape16x9;
        project.renderSize = {1920, 1080};
    } else {
        project.aspectRatio = AspectRatio::portrait9x16;
        project.renderSize = {1080, 1920};
    }
}

VideoClip makeClip(const QString& assetID, double sourceStart, double duration)
{
    VideoClip clip;
    clip.assetID = assetID;
    clip.timelineRange = {0, duration};
    clip.sourceStart = sourceStart;
    return clip;
}

} // namespace

std::optional<MomentRange> momentRange(const Moment& moment, double recordingSeconds)
{
    // In a 105 s recording, a moment at 100 with 20 before and 10 after gives start 80 and length
    // 25, cut at the end. At 5 it starts at 0 and lasts 15: the missing lead-in isn't added
    // behind. A moment at 200 falls back to the last second, start 104 and length 1.
    const double wanted = std::max(moment.time - moment.leadIn, 0.0);
    const double start = std::min(std::max(recordingSeconds - 1, 0.0), wanted);
    const double length = std::min(recordingSeconds - start, moment.time + moment.leadOut - wanted);
    // Negated so that a NaN length also gives none.
    if (!(length > 0.2))
        return std::nullopt;
    return MomentRange{start, length};
}

Project makeMomentProject(const Moment& moment, const MomentClip& clip)
{
    Project project;
    project.name = QStringLiteral("Moment ") + moment.timeLabel();
    project.createdAt = Date::now();
    project.modifiedAt = Date::now();
    setFormat(project, clip.format);
    project.frameRate = 30;
    project.videoClips = {makeClip(clip.assetID, clip.sourceStart, clip.duration)};
    return project;
}

QString abbreviatedDateTime(const QDateTime& time)
{
    // The locale's long date without its weekday, the month's name shortened.
    const QLocale locale;
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The weekday goes with the punctuation that joined it, whether it leads or trails: "dddd,
    // MMMM d, yyyy" ends as "MMM d, yyyy", and "yyyy MMMM d, dddd" as "yyyy MMM d".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    pattern.remove(weekday);
    pattern.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return locale.toString(time.date(), pattern.trimmed()) + QLatin1Char(' ')
        + locale.toString(time.time(), QLocale::ShortFormat);
}

QString liveProjectName(const QDateTime& startedAt)
{
    return QStringLiteral("Live · ") + abbreviatedDateTime(startedAt);
}

// The parameters are taken by value because the coroutine suspends at co_await, when references to
// the caller's objects could already be dangling.
QCoro::Task<std::optional<Project>> makeLiveVODProject(QUrl url, QDateTime startedAt, QUuid id)
{
    AssetLibrary& library = AssetLibrary::shared();
    const QString assetID = library.registerAsset(url);
    const std::shared_ptr<const MediaAsset> asset = library.asset(assetID);
    if (!asset)
        co_return std::nullopt;
    // The lambda holds its own share of the asset, so the asset outlives the probe whatever
    // happens to this coroutine.
    const QFuture<RecordingProbe> probing = runOnWorker([asset] { return probeRecording(asset); });
    const RecordingProbe probe = co_await probing;
    if (!probe.seconds || !std::isfinite(*probe.seconds) || *probe.seconds <= 0)
        co_return std::nullopt;
    library.setDuration(*probe.seconds, assetID);

    Project project;
    if (!id.isNull())
        project.id = id;
    project.name = liveProjectName(startedAt);
    project.modifiedAt = Date::now();
    // Vertical stands when the size is unknown, and the name then gets no suffix. A known square
    // size counts as vertical and does get it.
    setFormat(project, LiveFormat::vertical);
    if (probe.uprightSize) {
        if (std::abs(probe.uprightSize->width()) > std::abs(probe.uprightSize->height()))
            setFormat(project, LiveFormat::horizontal);
        else
            project.name += QStringLiteral(" (vertical)");
    }
    project.createdAt = dateOf(startedAt);
    project.frameRate = 30;
    project.videoClips = {makeClip(assetID, 0, *probe.seconds)};

    try {
        (void)ProjectStore::save(project, StudioModel::registrar());
    } catch (const std::exception& error) {
        std::printf("Olvo: couldn't save the live VOD — %s\n", error.what());
        std::fflush(stdout);
        co_return std::nullopt;
    }
    // The project is on disk by now, so if reading it back fails the one in memory is returned
    // instead of none.
    try {
        co_return ProjectStore::load(project.id, StudioModel::registrar());
    } catch (const std::exception&) {
        co_return project;
    }
}

} // namespace olvo
