#include "engine/Exporter.h"

#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "engine/WorkerTask.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/CompositionVideoReader.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/NamedThread.h"
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo {

namespace {

constexpr int64_t audioChunkFrames = 4096;
// The characters of the destination's name that the partial file's name
// begins with.
constexpr qsizetype kPartialNameStart = 40;

} // namespace

// ------------------------------------------------------------ the error

Exporter::ExportError::ExportError(Kind kind, const QString& underlying)
    : std::runtime_error((underlying.isEmpty() ? description(kind) : underlying).toStdString())
    , m_kind(kind)
    , m_underlying(underlying)
{
}

QString Exporter::ExportError::description(Kind kind)
{
    switch (kind) {
    case Kind::failed:
        return QStringLiteral("The video file couldn't be written.");
    case Kind::noVideoOutput:
        return QStringLiteral("The project has no video to export.");
    case Kind::cancelled:
        return QStringLiteral("The export was cancelled.");
    }
    return {};
}

// ------------------------------------------------------------ the state

// What cancel() reaches while an export runs: the flag and the readers and
// the writer once they exist.
struct Exporter::State {
    Options options;
    std::atomic<bool> cancelled{false};
    std::stop_source stop; // ends a composition build still running

    std::mutex mutex;
    std::shared_ptr<CompositionVideoReader> reader;
    std::shared_ptr<MediaWriter> writer;

    void publish(std::shared_ptr<CompositionVideoReader> videoReader, std::shared_ptr<MediaWriter> mediaWriter)
    {
        std::lock_guard lock(mutex);
        reader = std::move(videoReader);
        writer = std::move(mediaWriter);
        if (cancelled)
            reader->cancelReading();
    }

    void release()
    {
        std::lock_guard lock(mutex);
        reader.reset();
        writer.reset();
    }
};

namespace {

// The two pumps of one export and what ends them: the end of their
// samples, the cancellation flag, or the first failure of either, which
// ends both and stops reading.
class Pumps {
public:
    Pumps(const std::atomic<bool>& cancelled, CompositionVideoReader& reader, MediaWriter& writer)
        : m_cancelled(cancelled)
        , m_reader(reader)
        , m_writer(writer)
    {
    }

    void pumpVideo(const Exporter::ProgressHandler& onProgress, double duration)
    {
        while (!stopped()) {
            std::optional<CompositionVideoReader::Sample> sample = m_reader.copyNextSample();
            if (!sample)
                break;
            if (onProgress && duration > 0)
                onProgress(std::min(1.0, sample->time.seconds() / duration));
            try {
                m_writer.appendVideoFrame(sample->frame, sample->time);
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()));
            }
        }
        if (m_reader.status() == CompositionVideoReader::Status::failed)
            fail(m_reader.error());
    }

    void pumpAudio(CompositionAudioRenderer& audio)
    {
        const int64_t total = audio.frameCount();
        std::vector<float> chunk(std::size_t(audioChunkFrames) * CompositionAudioRenderer::channelCount);
        for (int64_t position = 0; position < total && !stopped();) {
            const int64_t frames = std::min(audioChunkFrames, total - position);
            try {
                audio.read(position, frames, chunk.data());
                m_writer.appendAudio(chunk.data(), std::size_t(frames));
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()));
            }
            position += frames;
        }
    }

    // The first failure's words; empty when nothing failed.
    QString failure() const
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }
    bool failed() const { return m_failed; }

private:
    bool stopped() const { return m_cancelled || m_failed; }

    void fail(const QString& why)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_failed)
                return;
            m_failure = why.isEmpty() ? Exporter::ExportError::description(Exporter::ExportError::Kind::failed) : why;
            m_failed = true;
        }
        m_reader.cancelReading();
    }

    const std::atomic<bool>& m_cancelled;
    CompositionVideoReader& m_reader;
    MediaWriter& m_writer;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_failed{false};
    QString m_failure;
};

// The partial files that exports of this process are writing now, for the
// end of the process and for the sweep of leftovers at an export's start.
struct PartialFiles {
    std::mutex mutex;
    QSet<QString> paths;
};

PartialFiles& partialFiles()
{
    static PartialFiles files;
    return files;
}

bool isPartialOfThisProcess(const QString& path)
{
    PartialFiles& files = partialFiles();
    std::lock_guard lock(files.mutex);
    return files.paths.contains(path);
}

// The start of a partial file's name for the destination's name.
QString partialPrefix(const QString& finalName)
{
    return QStringLiteral(".") + finalName.left(kPartialNameStart) + QStringLiteral(".partial-");
}

// Removes the partial files that earlier exports to `destination` left
// behind (a process ended mid-way): regular files directly in its folder
// whose name is exactly the partial name of that destination with six
// letters or digits after it. Links, folders and other entries stay; so do
// the partial files of exports still running, in this process or another
// (each holds a lock on its file). Failures are ignored.
void removeLeftoverPartials(const QString& destination)
{
    const QFileInfo target(destination);
    const QString prefix = partialPrefix(target.fileName());
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    const QDir folder = target.dir();
    const QStringList names = folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        if (!form.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        if (isPartialOfThisProcess(path))
            continue;
        const QByteArray native = QFile::encodeName(path);
        // Opened without following a link and without blocking on a special
        // file; only a regular file nobody holds a lock on goes.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(native.constData());
        ::close(fd);
    }
}

// The export's file while it is written: a new hidden file beside the
// destination, which takes the destination's name only once it is complete
// (publish()), so that no file under the chosen name is ever seen cut
// short, not even after the process ends mid-way. Deleted unless published.
class PartialExport {
public:
    // Throws MediaWriterError(cannotCreate) when the destination's folder
    // takes no new file, as the writer would.
    explicit PartialExport(const QString& destination)
        : m_finalName(QFileInfo(destination).fileName())
    {
        if (destination.isEmpty())
            return; // the writer refuses it with its own words
        // Named after the destination (its start only: the longest name a
        // folder takes must stay possible).
        removeLeftoverPartials(destination);
        QTemporaryFile file(QFileInfo(destination).dir().filePath(partialPrefix(m_finalName) + QStringLiteral("XXXXXX")));
        file.setAutoRemove(false);
        if (!file.open())
            throw MediaWriterError(MediaWriterError::Kind::cannotCreate,
                destination + QStringLiteral(" (") + file.errorString() + u')');
        m_path = file.fileName();
        // The mode the writer gives a file it creates, not the private one
        // of a temporary file.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther);
        // Held while the file is written, so that no other export's sweep
        // takes it for a leftover.
        m_lock = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX | LOCK_NB);
        PartialFiles& files = partialFiles();
        std::lock_guard lock(files.mutex);
        files.paths.insert(m_path);
    }
    ~PartialExport()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        forget();
    }
    PartialExport(const PartialExport&) = delete;
    PartialExport& operator=(const PartialExport&) = delete;

    const QString& path() const { return m_path; }

    // Gives the complete file its final name; false (the partial file then
    // deleted) when it cannot take it.
    bool publish()
    {
        forget();
        const QString partial = std::exchange(m_path, QString());
        return !publishTemporaryFile(partial, m_finalName, PublishMode::replace).isEmpty();
    }

private:
    // The file is no longer this export's to delete at the process's end.
    void forget()
    {
        if (!m_path.isEmpty()) {
            PartialFiles& files = partialFiles();
            std::lock_guard lock(files.mutex);
            files.paths.remove(m_path);
        }
        if (m_lock >= 0)
            ::close(std::exchange(m_lock, -1));
    }

    QString m_finalName;
    QString m_path;
    int m_lock = -1;
};

MediaWriter::Options writerOptions(const Project& project, QSize size, Exporter::Quality quality, const QString& preset,
    bool withAudio)
{
    MediaWriter::Options options;
    MediaWriter::VideoSettings video;
    video.size = size;
    video.timescale = MediaTime::defaultTimescale;
    video.frameRate = CompositionBuilder::frameRate(project);
    video.averageBitRate = Exporter::averageBitRate(project.renderSize, quality);
    video.preset = preset;
    options.video = video;
    if (withAudio) {
        MediaWriter::AudioSettings audio;
        audio.codec = MediaWriter::AudioCodec::aac;
        audio.sampleRate = Exporter::audioSampleRate;
        audio.channels = Exporter::audioChannels;
        audio.bitRate = Exporter::audioBitRate;
        options.audio = audio;
    }
    return options;
}

} // namespace

// ------------------------------------------------------------ the exporter

Exporter::Exporter()
    : Exporter(Options{})
{
}

Exporter::Exporter(Options options)
    : m_state(std::make_shared<State>())
{
    if (!options.compositor)
        options.compositor = GpuCompositor::factory(GpuCompositor::Options{});
    m_state->options = std::move(options);
}

Exporter::~Exporter()
{
    cancel();
}

void Exporter::cancel()
{
    State& s = *m_state;
    s.cancelled = true;
    s.stop.request_stop();
    std::lock_guard lock(s.mutex);
    if (s.reader)
        s.reader->cancelReading();
}

bool Exporter::isCancelled() const
{
    return m_state->cancelled;
}

void Exporter::removePartialFiles()
{
    PartialFiles& files = partialFiles();
    std::lock_guard lock(files.mutex);
    for (const QString& path : std::as_const(files.paths))
        ::unlink(QFile::encodeName(path).constData());
}

int64_t Exporter::averageBitRate(const Size& renderSize, Quality quality)
{
    const double factor = quality == Quality::standard ? 2 : quality == Quality::high ? 4 : 8;
    const double bits = renderSize.width * renderSize.height * factor;
    if (!std::isfinite(bits) || !(renderSize.width > 0) || !(renderSize.height > 0))
        return 0;
    return int64_t(std::min(bits, 1e15));
}

QFuture<QUrl> Exporter::exportProject(const Project& project, const QUrl& destination, Quality quality,
    ProgressHandler onProgress)
{
    std::shared_ptr<State> state = m_state;
    return runOnWorker([state, project, destination, quality, onProgress = std::move(onProgress)] {
        return run(*state, project, destination, quality, onProgress);
    });
}

QUrl Exporter::exportNow(const Project& project, const QUrl& destination, Quality quality,
    const ProgressHandler& onProgress)
{
    return run(*m_state, project, destination, quality, onProgress);
}

QUrl Exporter::run(State& state, const Project& project, const QUrl& destination, Quality quality,
    const ProgressHandler& onProgress)
{
    const QString path = destination.toLocalFile();
    if (!path.isEmpty())
        QFile::remove(path); // whatever stands there; nothing there is fine

    CompositionBuilder::Options buildOptions;
    buildOptions.compositor = state.options.compositor;
    buildOptions.library = state.options.library;
    buildOptions.stopToken = state.stop.get_token();
    CompositionBuild build;
    try {
        build = CompositionBuilder::build(project, buildOptions);
    } catch (const CompositionBuilder::BuildError& error) {
        if (error.kind() == CompositionBuilder::BuildError::Kind::cancelled && state.cancelled)
            throw ExportError(ExportError::Kind::cancelled);
        throw;
    }
    const double duration = project.duration();

    CompositionVideoReader::Options readerOptions;
    readerOptions.aheadFrames = state.options.aheadFrames;
    readerOptions.renderers = state.options.renderers;
    readerOptions.label = QStringLiteral("com.olvo.export.reader");
    auto reader = std::make_shared<CompositionVideoReader>(build.composition, build.videoComposition, readerOptions);
    if (!reader->hasVideoOutput())
        throw ExportError(ExportError::Kind::noVideoOutput);
    const bool withAudio = !build.composition->tracks(MediaType::audio).empty();

    PartialExport partial(path);
    auto writer = std::make_shared<MediaWriter>(partial.path(), MediaWriter::FileType::mpeg4,
        writerOptions(project, reader->renderSize(), quality, state.options.preset, withAudio));
    state.publish(reader, writer);
    struct Release {
        Exporter::State& state;
        ~Release() { state.release(); }
    } release{state};

    // A reader cancelled meanwhile does not start: the pumps then end at once.
    if (!reader->startReading() && !state.cancelled) {
        writer->cancel();
        throw ExportError(ExportError::Kind::failed, reader->error());
    }
    Pumps pumps(state.cancelled, *reader, *writer);
    {
        std::unique_ptr<CompositionAudioRenderer> audioReader;
        if (withAudio) {
            CompositionAudioRenderer::Options audioOptions;
            audioOptions.sampleRate = audioSampleRate;
            audioReader = std::make_unique<CompositionAudioRenderer>(build.composition, build.audioMix, audioOptions);
        }
        NamedThread video(QString::fromLatin1(videoPumpLabel), [&] { pumps.pumpVideo(onProgress, duration); });
        NamedThread audio;
        if (audioReader)
            audio = NamedThread(QString::fromLatin1(audioPumpLabel), [&] { pumps.pumpAudio(*audioReader); });
        video.join();
        audio.join();
    }

    if (state.cancelled) {
        reader->cancelReading();
        writer->cancel();
        throw ExportError(ExportError::Kind::cancelled);
    }
    if (pumps.failed()) {
        writer->cancel();
        throw ExportError(ExportError::Kind::failed, pumps.failure());
    }
    try {
        writer->finish();
    } catch (const std::exception& error) {
        writer->cancel();
        throw ExportError(ExportError::Kind::failed, QString::fromUtf8(error.what()));
    }
    if (!partial.publish())
        throw ExportError(ExportError::Kind::failed);
    return destination;
}

} // namespace olvo
