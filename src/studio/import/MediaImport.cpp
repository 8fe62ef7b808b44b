#include "studio/import/MediaImport.h"

#include "document/EditorStore.h"
#include "document/ShownName.h"
#include "engine/AssetLibrary.h"
#include "engine/StillClipEncoder.h"
#include "engine/WorkerTask.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTrack.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/import/FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>

namespace olvo {

namespace {

using ImportKind = MediaImport::ImportError::Kind;

constexpr qsizetype kMaxNameBytes = 255; // NAME_MAX of the usual file systems

QString quoted(const QString& name)
{
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// What a worker learned about a registered copy.
struct Probe {
    std::optional<double> seconds;   // the length a clip of it can show, when it could be read
    bool isPicture = false;          // the file reads as a still picture
    std::optional<QString> tooLarge; // why its video frames are refused
    bool hasVideo = false;           // it has a video track
};

Probe probe(const std::shared_ptr<const MediaAsset>& asset, const QString& path)
{
    Probe result;
    // Nothing for what is not timed media: the picture path decides.
    result.seconds = AssetLibrary::measureDuration(*asset);
    if (!result.seconds) {
        // Say why when the media layer refuses its video frames.
        try {
            (void)asset->duration();
        } catch (const MediaError& error) {
            if (error.kind() == MediaError::Kind::frameTooLarge)
                result.tooLarge = error.detail();
        } catch (const std::exception&) {
        }
    }
    try {
        for (const MediaTrack& track : asset->tracks())
            result.hasVideo = result.hasVideo || track.mediaType == MediaType::video;
    } catch (const std::exception&) {
    }
    // FFmpeg reads a single picture as a one-frame video; a picture stays a
    // still clip, whatever length the container claims.
    QImageReader reader(path);
    result.isPicture = reader.canRead();
    return result;
}

bool isUsableDuration(const std::optional<double>& seconds)
{
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}

// The picture made into a still clip on a worker: the encoded file's URL, or
// the failure.
struct Still {
    QUrl url;
    std::optional<ImportKind> failure;
    QString detail;
};

Still encodeStill(const QString& path, const TemporaryFiles& files)
{
    Still result;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        result.failure = ImportKind::unsupported;
        return result;
    }
    try {
        result.url = StillClipEncoder::encodeNow(image, MediaImport::stillDuration, MediaImport::stillFrameRate, files);
    } catch (const std::exception& error) {
        result.failure = ImportKind::stillFailed;
        result.detail = QString::fromUtf8(error.what());
    }
    return result;
}

std::optional<double> measure(const std::shared_ptr<const MediaAsset>& asset)
{
    return AssetLibrary::measureDuration(*asset);
}

} // namespace

// The copy made on a worker: its path, or why there is none.
struct MediaImport::Copied {
    QString path;
    std::optional<ImportError> failure;
};

QFuture<MediaImport::Copied> MediaImport::copyOnWorker(const QUrl& url, const TemporaryFiles* files)
{
    // (The work is built outside the coroutine: GCC 12 destroys the
    // captures of a lambda written inside a co_await expression twice.)
    return runOnWorker([url, files] {
        Copied result;
        try {
            result.path = copyForImport(url, *files);
        } catch (const ImportError& error) {
            result.failure = error;
        }
        return result;
    });
}

// ---- ImportError ---------------------------------------------------------------

MediaImport::ImportError::ImportError(ImportKind kind, const QString& fileName, const QString& detail)
    : std::runtime_error((QStringLiteral("Couldn't import ") + quoted(fileName) + QStringLiteral(" — ")
                          + (kind == ImportKind::copyFailed && !detail.isEmpty() ? detail
                                 : kind == ImportKind::tooLarge                  ? QStringLiteral("its frames are ") + detail + u'.'
                                                                           : description(kind)))
                             .toStdString())
    , m_kind(kind)
    , m_fileName(fileName)
    , m_detail(detail)
{
}

QString MediaImport::ImportError::message() const
{
    return QString::fromUtf8(what());
}

QString MediaImport::ImportError::description(ImportKind kind)
{
    switch (kind) {
    case ImportKind::notLocalFile:
        return QStringLiteral("only files on this computer can be imported.");
    case ImportKind::notRegularFile:
        return QStringLiteral("it isn't a file.");
    case ImportKind::copyFailed:
        return QStringLiteral("it couldn't be read.");
    case ImportKind::unsupported:
        return QStringLiteral("it isn't a video, audio or image file.");
    case ImportKind::tooLarge:
        return QStringLiteral("its frames are larger than this program supports.");
    case ImportKind::stillFailed:
        return QStringLiteral("the picture couldn't be made into a clip.");
    }
    return {};
}

// ---- Copies ----------------------------------------------------------------------

QString MediaImport::copyName(const QString& fileName, const QUuid& uuid)
{
    const QString prefix = QStringLiteral("import-") + uuid.toString(QUuid::WithoutBraces).toUpper().left(8)
        + QStringLiteral("-");
    QString base = fileName;
    QString extension;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > 0) {
        base = fileName.left(dot);
        extension = fileName.mid(dot);
    }
    auto fits = [&] { return (prefix + base + extension).toUtf8().size() <= kMaxNameBytes; };
    if (!fits() && extension.toUtf8().size() > 32) {
        base += extension; // no real extension: shorten the whole name
        extension.clear();
    }
    while (!fits() && !base.isEmpty()) {
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return prefix + base + extension;
}

QString MediaImport::displayName(const QUrl& url)
{
    const QString name = url.fileName();
    if (!name.isEmpty())
        return shownName(name);
    return shownName(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

QString MediaImport::importedName(const QString& fileName)
{
    static const QRegularExpression copy(QStringLiteral("^import-[0-9A-F]{8}-(.+)$"));
    const QRegularExpressionMatch match = copy.match(fileName);
    return match.hasMatch() ? match.captured(1) : fileName;
}

QString MediaImport::copyForImport(const QUrl& url, const TemporaryFiles& files)
{
    const QString name = displayName(url);
    try {
        // A new UUID each time, so two imports of one file give two copies.
        return FileCopy::copy(url, files.folder(), [fileName = QFileInfo(url.toLocalFile()).fileName()] {
            return copyName(fileName, QUuid::createUuid());
        });
    } catch (const FileCopy::CopyError& error) {
        switch (error.kind()) {
        case FileCopy::CopyError::Kind::notLocalFile:
            throw ImportError(ImportKind::notLocalFile, name);
        case FileCopy::CopyError::Kind::notRegularFile:
            throw ImportError(ImportKind::notRegularFile, name);
        case FileCopy::CopyError::Kind::failed:
            break;
        }
        throw ImportError(ImportKind::copyFailed, name, error.detail());
    } catch (const TemporaryFileError& error) {
        throw ImportError(ImportKind::copyFailed, name, QString::fromUtf8(error.what()));
    }
}

// ---- Importing -------------------------------------------------------------------

QCoro::Task<MediaImport::AssetOutcome> MediaImport::importAsset(QUrl url, Options options)
{
    const TemporaryFiles* files = options.files ? options.files : &TemporaryFiles::shared();
    AssetLibrary* library = options.library ? options.library : &AssetLibrary::shared();
    const QString name = displayName(url);

    // 1. The copy, off the GUI thread (a large file takes a while).
    const QFuture<Copied> copying = copyOnWorker(url, files);
    const Copied copied = co_await copying;
    if (copied.failure)
        co_return AssetOutcome{std::nullopt, 0, false, false, copied.failure};

    // 2. The copy's asset and its duration.
    const QUrl copyURL = QUrl::fromLocalFile(copied.path);
    const QString assetID = library->registerAsset(copyURL);
    const std::shared_ptr<const MediaAsset> asset = library->asset(assetID);
    const QFuture<Probe> probing = runOnWorker(std::bind(probe, asset, copied.path));
    const Probe probed = co_await probing;

    if (isUsableDuration(probed.seconds) && !probed.isPicture) {
        library->setDuration(*probed.seconds, assetID);
        co_return AssetOutcome{assetID, *probed.seconds, false, probed.hasVideo, std::nullopt};
    }

    // 3. A still picture: a short video of it stands in for it.
    if (!probed.isPicture) {
        QFile::remove(copied.path);
        co_return AssetOutcome{std::nullopt, 0, false, false,
                               probed.tooLarge ? ImportError(ImportKind::tooLarge, name, *probed.tooLarge)
                                               : ImportError(ImportKind::unsupported, name)};
    }
    const QFuture<Still> encoding = runOnWorker(std::bind(encodeStill, copied.path, std::cref(*files)));
    const Still still = co_await encoding;
    QFile::remove(copied.path); // no clip refers to the picture's own copy
    if (still.failure)
        co_return AssetOutcome{std::nullopt, 0, false, false, ImportError(*still.failure, name, still.detail)};

    const QString stillID = library->registerAsset(still.url);
    const std::shared_ptr<const MediaAsset> stillAsset = library->asset(stillID);
    const QFuture<std::optional<double>> measuring = runOnWorker(std::bind(measure, stillAsset));
    const std::optional<double> stillSeconds = co_await measuring;
    if (!isUsableDuration(stillSeconds)) {
        QFile::remove(still.url.toLocalFile());
        co_return AssetOutcome{std::nullopt, 0, false, false, ImportError(ImportKind::stillFailed, name)};
    }
    library->setDuration(*stillSeconds, stillID);
    co_return AssetOutcome{stillID, *stillSeconds, true, true, std::nullopt};
}

QCoro::Task<MediaImport::FileOutcome> MediaImport::importMedia(QUrl url, QPointer<EditorStore> store, Options options)
{
    const AssetOutcome imported = co_await importAsset(url, options);
    if (!imported.assetID)
        co_return FileOutcome{std::nullopt, imported.failure};
    if (!store)
        co_return FileOutcome{};
    store->appendClip(*imported.assetID, imported.duration, 0);
    // A timed file takes the playhead to its clip's first frame (a paused
    // preview shows the frame starting at or before the playhead: at the
    // clip's own start, that can be the last frame of the clip before it);
    // a picture's clip leaves it.
    if (!imported.isStill) {
        const Project& project = store->project();
        const double start = std::max(project.duration() - imported.duration, 0.0);
        store->setPlayhead(std::min(project.frameStartAtOrAfter(start), project.duration()));
    }
    co_return FileOutcome{imported.assetID, std::nullopt};
}

QCoro::Task<MediaImport::ListOutcome> MediaImport::importMedia(QList<QUrl> urls, QPointer<EditorStore> store,
                                                              Options options)
{
    ListOutcome outcome;
    QList<ImportError> failures;
    for (const QUrl& url : urls) {
        if (!store)
            break;
        const FileOutcome file = co_await importMedia(url, store, options);
        if (file.assetID)
            outcome.assetIDs.append(*file.assetID);
        if (file.failure)
            failures.append(*file.failure);
    }
    outcome.failureMessage = failureMessage(failures);
    co_return outcome;
}

std::optional<QString> MediaImport::failureMessage(const QList<ImportError>& failures)
{
    if (failures.isEmpty())
        return std::nullopt;
    if (failures.size() == 1)
        return failures.first().message();
    QStringList names;
    for (const ImportError& failure : failures)
        names.append(quoted(failure.fileName()));
    const QString last = names.takeLast();
    return QStringLiteral("Couldn't import %1 files: %2 and %3.").arg(failures.size()).arg(names.join(QStringLiteral(", ")), last);
}

} // namespace olvo
