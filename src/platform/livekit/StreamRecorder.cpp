#include "platform/livekit/StreamRecorder.h"

#include "platform/livekit/AudioTimeline.h"
#include "platform/livekit/BoundedQueue.h"
#include "platform/livekit/FrameFitter.h"
#include "platform/livekit/StreamEncoders.h"
#include "platform/livekit/StreamRecorderError.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/NamedThread.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace olvo {

using namespace livekit_detail;

namespace {

constexpr std::size_t kRecorderVideoQueueLength = 4;
constexpr std::size_t kRecorderAudioQueueLength = 1000; // ten seconds of mixer audio
// The recording's clock, fine enough for any mixer's frame rate.
constexpr int kVideoTimescale = 90000;
constexpr double kNominalFrameRate = 30;
constexpr double kKeyFrameSeconds = 2;

struct RecorderVideoJob {
    std::shared_ptr<const SharedYuv420> picture; // with the conversion a stream may share
    double seconds = 0;
};

struct RecorderAudioJob {
    std::vector<float> samples;
    double seconds = 0;
};

QSize evenSize(QSize size)
{
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

// Creates the file, refusing anything that stands at the path already.
void createFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw StreamRecorderError(StreamRecorderError::Kind::fileExists, path);
        throw StreamRecorderError(StreamRecorderError::Kind::cannotWrite,
            path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    ::close(fd);
}

} // namespace

struct StreamRecorder::Recording {
    QString path;
    double fragmentInterval = 10;
    BoundedQueue<RecorderVideoJob> video{kRecorderVideoQueueLength};
    BoundedQueue<RecorderAudioJob> audio{kRecorderAudioQueueLength};
    VideoFramePool pictures; // for frames handed in without a shared copy

    // The recording's clock: the mixer time of its first picture, and that
    // picture's size, which the file takes.
    std::mutex clockLock;
    std::optional<double> origin;
    AudioPreroll preroll{kMixerSampleRate, kMixerChannels}; // sound before the first picture
    QSize firstSize;
    bool accepting = true;

    // The file, made by whichever thread needs it first.
    std::mutex writerLock;
    std::unique_ptr<MediaWriter> writer;
    QSize frameSize;
    QString failure; // the first write that failed

    FrameFitter fitter;                   // the video thread's
    std::optional<int64_t> lastTicks;     // the video thread's
    AudioTimeline timeline{kMixerSampleRate, kMixerChannels}; // the audio thread's
    std::vector<float> placed;            // the audio thread's

    NamedThread videoThread;
    NamedThread audioThread;

    void noteFailure(const char* what)
    {
        if (failure.isEmpty()) {
            failure = QString::fromUtf8(what);
            std::printf("Olvo: a recording stopped writing: %s\n", what);
        }
    }

    void fail(const std::exception& error)
    {
        std::lock_guard lock(writerLock);
        noteFailure(error.what());
    }

    // The file, opened at the first call; none once a write has failed.
    MediaWriter* file()
    {
        QSize size;
        {
            std::lock_guard clock(clockLock);
            size = firstSize;
        }
        std::lock_guard lock(writerLock);
        if (!failure.isEmpty())
            return nullptr;
        if (!writer) {
            try {
                writer = openWriter(size);
            } catch (const std::exception& error) {
                noteFailure(error.what());
                return nullptr;
            }
        }
        return writer.get();
    }

    std::unique_ptr<MediaWriter> openWriter(QSize size)
    {
        MediaWriter::VideoSettings video;
        frameSize = evenSize(size);
        video.size = frameSize;
        video.timescale = kVideoTimescale;
        video.frameRate = kNominalFrameRate;
        // By the pictures' times, which stay the mixer's when it drops some:
        // a fragment then ends at its interval, give or take a key frame.
        video.keyFrameSeconds = kKeyFrameSeconds;
        video.preset = livekit_detail::liveEncoderPreset();
        MediaWriter::AudioSettings audio;
        audio.sampleRate = kMixerSampleRate;
        audio.channels = kMixerChannels;
        audio.bitRate = 160'000;
        MediaWriter::Options options;
        options.video = video;
        options.audio = audio;
        options.fragmentIntervalSeconds = fragmentInterval;
        options.keepUnfinished = true;
        return std::make_unique<MediaWriter>(path, MediaWriter::FileType::mpeg4, options);
    }

    void videoLoop()
    {
        while (auto job = video.pop()) {
            const int64_t ticks = std::llround(job->seconds * kVideoTimescale);
            if (lastTicks && ticks <= *lastTicks)
                continue; // not after the picture before: the mixer's clock never does this
            MediaWriter* out = file();
            if (!out)
                continue;
            try {
                const MediaTime time(ticks, kVideoTimescale);
                if (job->picture->picture().size() == frameSize)
                    out->appendVideoFrame(*job->picture, time);
                else
                    out->appendVideoFrame(fitter.fit(job->picture->picture(), frameSize, VideoScalingMode::letterbox), time);
                lastTicks = ticks;
            } catch (const std::exception& error) {
                fail(error);
            }
        }
    }

    void audioLoop()
    {
        timeline.setStart(0); // both tracks start at the first picture
        while (auto job = audio.pop()) {
            MediaWriter* out = file();
            if (!out)
                continue;
            try {
                placed.clear();
                timeline.place(job->samples.data(), job->samples.size() / kMixerChannels, job->seconds, placed);
                out->appendAudio(placed.data(), placed.size() / kMixerChannels);
            } catch (const std::exception& error) {
                fail(error);
            }
        }
    }
};

StreamRecorder::StreamRecorder() = default;

StreamRecorder::~StreamRecorder()
{
    std::shared_ptr<Recording> recording = current();
    if (!recording)
        return;
    recording->video.close();
    recording->audio.close();
    recording->videoThread.join();
    recording->audioThread.join();
    // The writer goes without finishing: its file keeps its fragments.
}

void StreamRecorder::setMovieFragmentInterval(double seconds)
{
    if (!(seconds > 0) || seconds > 3600)
        throw StreamRecorderError(StreamRecorderError::Kind::invalidInterval, QStringLiteral("%1 s").arg(seconds));
    std::lock_guard lock(m_lock);
    m_fragmentInterval = seconds;
}

double StreamRecorder::movieFragmentInterval() const
{
    std::lock_guard lock(m_lock);
    return m_fragmentInterval;
}

bool StreamRecorder::isRecording() const
{
    return current() != nullptr;
}

std::shared_ptr<StreamRecorder::Recording> StreamRecorder::current() const
{
    std::lock_guard lock(m_lock);
    return m_recording;
}

void StreamRecorder::startRecording(const QString& path, QSize frameSize)
{
    std::lock_guard lock(m_lock);
    if (m_recording)
        throw StreamRecorderError(StreamRecorderError::Kind::alreadyRecording);
    if (path.isEmpty())
        throw StreamRecorderError(StreamRecorderError::Kind::cannotWrite, QStringLiteral("no path"));
    createFile(path);
    auto recording = std::make_shared<Recording>();
    recording->path = path;
    recording->fragmentInterval = m_fragmentInterval;
    if (frameSize.isValid() && !frameSize.isEmpty()) {
        // Opening libx264 takes a while (its threads, its buffers): it is
        // done before any picture comes, not on the recorder's thread while
        // the pictures that follow wait and are dropped.
        recording->firstSize = frameSize;
        try {
            recording->writer = recording->openWriter(frameSize);
        } catch (const std::exception& error) {
            QFile::remove(path);
            throw StreamRecorderError(StreamRecorderError::Kind::cannotWrite, QString::fromUtf8(error.what()));
        }
    }
    Recording* raw = recording.get();
    recording->videoThread = NamedThread(QStringLiteral("com.olvo.livekit.recorder.video"), [raw] { raw->videoLoop(); });
    recording->audioThread = NamedThread(QStringLiteral("com.olvo.livekit.recorder.audio"), [raw] { raw->audioLoop(); });
    m_droppedFrames = 0;
    m_recording = std::move(recording);
}

QString StreamRecorder::stopRecording()
{
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard lock(m_lock);
        recording = std::move(m_recording);
    }
    if (!recording)
        throw StreamRecorderError(StreamRecorderError::Kind::notRecording);
    {
        std::lock_guard clock(recording->clockLock);
        recording->accepting = false;
    }
    // What is queued still goes into the file.
    recording->video.close(BoundedQueue<RecorderVideoJob>::Pending::keep);
    recording->audio.close(BoundedQueue<RecorderAudioJob>::Pending::keep);
    recording->videoThread.join();
    recording->audioThread.join();
    // Both threads have ended: what they left needs no lock.
    if (!recording->failure.isEmpty())
        throw StreamRecorderError(StreamRecorderError::Kind::cannotWrite, recording->failure);
    if (recording->writer && !recording->origin) {
        // Opened ahead, and no picture came: the file stays empty.
        recording->writer.reset();
        QFile::resize(recording->path, 0);
        return recording->path;
    }
    if (recording->writer) {
        try {
            recording->writer->finish();
        } catch (const std::exception& error) {
            throw StreamRecorderError(StreamRecorderError::Kind::cannotWrite, QString::fromUtf8(error.what()));
        }
    }
    return recording->path;
}

void StreamRecorder::mixerVideoFrame(const BgraImage& frame, double time)
{
    const std::shared_ptr<Recording> recording = current();
    if (!recording)
        return;
    const SharedPicture own(frame, recording->pictures);
    mixerVideoPicture(own, time);
}

void StreamRecorder::mixerVideoPicture(const SharedPicture& picture, double time)
{
    const std::shared_ptr<Recording> recording = current();
    if (!recording || picture.isNull())
        return;
    double seconds = 0;
    {
        std::lock_guard clock(recording->clockLock);
        if (!recording->accepting)
            return;
        if (!recording->origin) {
            recording->origin = time;
            if (!recording->firstSize.isValid())
                recording->firstSize = picture.size();
            // The sound of this picture's moment that came before it goes first.
            recording->preroll.release(time, [&](std::vector<float> samples, double from) {
                recording->audio.push(RecorderAudioJob{std::move(samples), from});
            });
        }
        seconds = time - *recording->origin;
    }
    if (seconds < 0)
        return;
    if (recording->video.isFull() || !recording->video.push(RecorderVideoJob{picture.encoded(), seconds}))
        ++m_droppedFrames;
}

void StreamRecorder::mixerAudio(int track, const float* interleaved, std::size_t frames, double time)
{
    if (track != 255 || !interleaved || frames == 0)
        return;
    const std::shared_ptr<Recording> recording = current();
    if (!recording)
        return;
    double seconds = 0;
    {
        std::lock_guard clock(recording->clockLock);
        if (!recording->accepting)
            return;
        if (!recording->origin) {
            // The recording's clock starts with its first picture; the
            // latest sound is kept for it.
            recording->preroll.keep(interleaved, frames, time);
            return;
        }
        seconds = time - *recording->origin;
    }
    if (seconds + double(frames) / kMixerSampleRate <= 0)
        return;
    recording->audio.push(RecorderAudioJob{std::vector<float>(interleaved, interleaved + frames * kMixerChannels), seconds});
}

} // namespace olvo
