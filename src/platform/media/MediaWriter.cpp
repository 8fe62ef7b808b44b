/*
 * Encodes video frames and audio samples into one media file. The constructor checks the settings,
 * makes the output, the packet sink and the track encoders, then writes the header. Appends run
 * through State::guarded under their track's lock, and finish() completes the encoders before the
 * trailer is written. An encoding or writing failure stops the writer for good, and later writes
 * are refused. Where both are held, a track's lock is taken before stateLock; new code has to keep
 * that order to avoid deadlock.
 */
#include "platform/media/MediaWriter.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/MediaWriterStreams.h"
#include "platform/system/ProcessorCount.h"

#include <QFileInfo>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace olvo {

using namespace media_detail;

namespace {

using Kind = MediaWriterError::Kind;

const char* muxerName(MediaWriter::FileType type)
{
    switch (type) {
    case MediaWriter::FileType::mpeg4:
        return "mp4";
    case MediaWriter::FileType::m4a:
        return "ipod";
    case MediaWriter::FileType::caf:
        return "caf";
    case MediaWriter::FileType::wav:
        return "wav";
    }
    return "mp4";
}

void checkFragments(MediaWriter::FileType type, const MediaWriter::Options& options)
{
    if (!options.fragmentIntervalSeconds)
        return;
    const double interval = *options.fragmentIntervalSeconds;
    if (type != MediaWriter::FileType::mpeg4 && type != MediaWriter::FileType::m4a)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("fragments outside an MPEG-4 file"));
    // Written as a negation so that not-a-number is refused along with zero and negative
    // intervals; exactly 3600 is still accepted.
    if (!(interval > 0) || interval > 3600)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("a fragment interval of %1 s").arg(interval));
}

// The muxer's options for a fragmented movie: the movie box (with the edit
// list that lines the tracks up: a B-frame encoder's pictures start late
// otherwise) together with the first fragment, then one fragment after the
// other; the file is pushed out after every packet, which in fragmented
// form writes only complete fragments.
void setFragmentOptions(AVFormatContext* format, const MediaWriter::Options& options, AVDictionary** muxerOptions)
{
    // The muxer takes fragment durations in microseconds: 0.5 s becomes 500000.
    const int64_t micros = std::llround(*options.fragmentIntervalSeconds * 1e6);
    if (options.video) {
        // With video a fragment is cut at a keyframe, so the interval is a lower bound: with 2 s
        // asked and a keyframe every 1.5 s, the first cut comes at 3 s.
        av_dict_set(muxerOptions, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
        av_dict_set_int(muxerOptions, "min_frag_duration", micros, 0);
    } else {
        // Without video there is no keyframe to wait for, and the duration alone makes the cut.
        av_dict_set(muxerOptions, "movflags", "delay_moov+default_base_moof", 0);
        av_dict_set_int(muxerOptions, "frag_duration", micros, 0);
    }
    format->flush_packets = 1;
}

void checkTracks(MediaWriter::FileType type, const MediaWriter::Options& options)
{
    if (!options.video && !options.audio)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("no track"));
    const bool mpeg4 = type == MediaWriter::FileType::mpeg4 || type == MediaWriter::FileType::m4a;
    if (options.video && type != MediaWriter::FileType::mpeg4)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("video in an audio file"));
    if (options.audio) {
        const bool aac = options.audio->codec == MediaWriter::AudioCodec::aac;
        // AAC belongs to the MPEG-4 types and PCM to the others, so one inequality catches both
        // mismatches; mpeg4 then tells which message fits.
        if (aac != mpeg4)
            throw MediaWriterError(Kind::invalidSettings, mpeg4 ? QStringLiteral("PCM in an MPEG-4 file") : QStringLiteral("AAC outside an MPEG-4 file"));
    }
}

} // namespace

// Members are destroyed in reverse order: the encoders go before the sink they were given, and the
// sink before its output.
struct MediaWriter::State {
    std::unique_ptr<MediaOutput> output;
    std::unique_ptr<PacketSink> sink;
    std::unique_ptr<VideoTrackEncoder> video;
    std::unique_ptr<AudioTrackEncoder> audio;
    // One lock for each encoder lets video and audio be appended from different threads at the
    // same time. stateLock guards finished, stopped and failure.
    std::mutex videoLock;
    std::mutex audioLock;
    std::mutex stateLock;
    bool finished = false;
    bool stopped = false;  // finished, cancelled or broken
    bool keepUnfinished = false;
    QString failure;       // why a write broke the writer

    // Closes the output of a writer that will not finish.
    void abandonOutput()
    {
        if (keepUnfinished)
            sink->abandon();
        else
            sink->discard();
    }

    void ensureWriting()
    {
        std::lock_guard lock(stateLock);
        // The text is empty when the writer was stopped by finishing or cancelling.
        if (stopped)
            throw MediaWriterError(Kind::notWriting, failure);
    }

    // Runs one write; an encoder or file failure breaks the writer for good.
    template <typename Action>
    void guarded(Action action)
    {
        ensureWriting();
        try {
            action();
        } catch (const MediaWriterError& error) {
            // Errors of other kinds are passed on without stopping the writer, so the caller may
            // go on appending.
            if (error.kind() == Kind::encodeFailed || error.kind() == Kind::writeFailed) {
                {
                    // The inner scope releases stateLock before the output is closed, so
                    // isFinished() need not wait for that.
                    std::lock_guard lock(stateLock);
                    stopped = true;
                    failure = QString::fromStdString(error.what());
                }
                abandonOutput();
            }
            throw;
        }
    }
};

std::optional<MediaWriter::FileType> MediaWriter::fileTypeForPath(const QString& path)
{
    // Only the part after the last dot counts, in any case: "clip.final.MOV" is an mpeg4 file.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"mp4" || extension == u"m4v" || extension == u"mov")
        return FileType::mpeg4;
    if (extension == u"m4a")
        return FileType::m4a;
    if (extension == u"caf")
        return FileType::caf;
    if (extension == u"wav")
        return FileType::wav;
    return std::nullopt;
}

bool MediaWriter::isAacSampleRate(int sampleRate)
{
    static constexpr std::array<int, 12> rates{96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    return std::find(rates.begin(), rates.end(), sampleRate) != rates.end();
}

int MediaWriter::videoEncoderThreads()
{
    return videoEncoderThreadsFor(usableProcessorCount());
}

int MediaWriter::videoEncoderThreadsFor(int processors)
{
    // Integer arithmetic rounds down: 5 processors give 7 threads and 1 gives 1. The lower bound
    // covers a count of 0.
    return std::max(1, processors * 3 / 2);
}

MediaWriter::MediaWriter(const QString& path, FileType type, const Options& options)
    : m_state(std::make_unique<State>())
{
    // Both checks throw before the MediaOutput for the path is made.
    checkTracks(type, options);
    checkFragments(type, options);
    State& s = *m_state;
    s.keepUnfinished = options.keepUnfinished;
    s.output = std::make_unique<MediaOutput>(path, muxerName(type));
    s.sink = std::make_unique<PacketSink>(*s.output);
    AVFormatContext* format = s.output->format();
    // The encoders are given the format context before the header is written, because the muxer
    // needs its streams set up by then.
    if (options.video)
        s.video = std::make_unique<VideoTrackEncoder>(format, *options.video, *s.sink);
    if (options.audio)
        s.audio = std::make_unique<AudioTrackEncoder>(format, *options.audio, *s.sink);
    // Audio-only MPEG-4 files state their length in samples, not in the
    // muxer's default thousandths of a second.
    if (options.audio && !options.video && type == FileType::m4a)
        av_opt_set_int(format->priv_data, "movie_timescale", options.audio->sampleRate, 0);
    AVDictionary* muxerOptions = nullptr;
    if (options.fragmentIntervalSeconds)
        setFragmentOptions(format, options, &muxerOptions);
    const int rc = avformat_write_header(format, &muxerOptions);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before either error is thrown.
    av_dict_free(&muxerOptions);
    if (rc < 0)
        throw MediaWriterError(Kind::writeFailed, ffmpegErrorText(rc));
    // A successful return code is not enough; an error held by the output also fails construction.
    // A constructor that throws never reaches the destructor, so cancel() does not run and cleanup
    // is left to the members.
    if (const int io = s.output->ioError())
        throw MediaWriterError(Kind::writeFailed, ffmpegErrorText(io));
}

MediaWriter::~MediaWriter()
{
    // Does nothing to a finished file, but gives up one that was never finished.
    cancel();
}

void MediaWriter::appendVideoFrame(const VideoFrame& frame, const MediaTime& time)
{
    State& s = *m_state;
    // Read without the lock, as the encoder pointer is set only in the constructor.
    if (!s.video)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("the file has no video track"));
    std::lock_guard lock(s.videoLock);
    s.guarded([&] { s.video->append(frame, time); });
}

void MediaWriter::appendVideoFrame(const SharedYuv420& frame, const MediaTime& time)
{
    State& s = *m_state;
    if (!s.video)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("the file has no video track"));
    std::lock_guard lock(s.videoLock);
    s.guarded([&] { s.video->append(frame, time); });
}

void MediaWriter::appendAudio(const float* interleaved, std::size_t frames)
{
    State& s = *m_state;
    if (!s.audio)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("the file has no audio track"));
    // Independent of videoLock, so a slow video frame does not hold up audio here.
    std::lock_guard lock(s.audioLock);
    s.guarded([&] { s.audio->append(interleaved, frames); });
}

void MediaWriter::finish(const MediaTime& videoEnd)
{
    State& s = *m_state;
    // Waits for appends in progress and takes both locks without risk of deadlock between them.
    std::scoped_lock locks(s.videoLock, s.audioLock);
    try {
        s.ensureWriting();
        if (s.video)
            s.video->finish(videoEnd);
        if (s.audio)
            s.audio->finish();
        // The encoders may still deliver packets while finishing, and these must precede the
        // trailer.
        s.sink->writeTrailer();
    } catch (...) {
        {
            // Unlike in guarded, an exception of any kind stops the writer here; failure keeps its
            // former text.
            std::lock_guard lock(s.stateLock);
            s.stopped = true;
        }
        s.abandonOutput();
        throw;
    }
    // Reached only once the trailer is written, and before isFinished() can return true.
    s.output->keep();
    std::lock_guard lock(s.stateLock);
    s.stopped = true;
    s.finished = true;
}

void MediaWriter::cancel()
{
    State& s = *m_state;
    std::scoped_lock locks(s.videoLock, s.audioLock);
    {
        std::lock_guard lock(s.stateLock);
        if (s.finished)
            return;
        s.stopped = true;
    }
    // Also runs after a failed write has already closed the output, so the sink has to accept a
    // repeated abandon() or discard().
    s.abandonOutput();
}

const QString& MediaWriter::path() const
{
    return m_state->output->path();
}

bool MediaWriter::isFinished() const
{
    std::lock_guard lock(m_state->stateLock);
    return m_state->finished;
}

int64_t MediaWriter::videoFramesWritten() const
{
    // Waits for a video append in progress, so the count is never read halfway through one.
    std::lock_guard lock(m_state->videoLock);
    return m_state->video ? m_state->video->framesWritten() : 0;
}

int64_t MediaWriter::audioFramesWritten() const
{
    std::lock_guard lock(m_state->audioLock);
    return m_state->audio ? m_state->audio->framesWritten() : 0;
}

} // namespace olvo
