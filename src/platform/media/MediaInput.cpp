#include "platform/media/MediaInput.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/MediaError.h"

#include <QFile>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::media_detail {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n > 0)
            return int(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return AVERROR(errno);
        return int64_t(st.st_size);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Nested opens (playlists, lists of files, external references) are refused.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

constexpr int64_t kMaxFramePixels = int64_t(MediaAsset::maxFrameSide) * MediaAsset::maxFrameSide;

// Frame threads each hold a picture of their own in flight, on top of the
// pictures the stream refers back to: beyond this many bytes of them (an
// 8K 10-bit stream on a few processors), a decoder shares its threads out
// over the slices of one picture instead.
constexpr int64_t kFrameThreadBytes = int64_t(512) << 20;

bool picturesTooLargeForFrameThreads(const AVCodecParameters& par, int threadCount)
{
    if (par.codec_type != AVMEDIA_TYPE_VIDEO || par.format < 0)
        return false;
    const int picture = av_image_get_buffer_size(AVPixelFormat(par.format), std::max(1, par.width), std::max(1, par.height), 1);
    const int threads = threadCount > 0 ? threadCount : std::min(av_cpu_count() + 1, 16); // as FFmpeg picks them
    return picture > 0 && int64_t(picture) * threads > kFrameThreadBytes;
}

// Refuses a file with a video stream whose frames are larger than the
// program supports. Cover pictures are no video track and pass.
void refuseLargeFrames(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const int width = st->codecpar->width;
        const int height = st->codecpar->height;
        if (width > MediaAsset::maxFrameSide || height > MediaAsset::maxFrameSide)
            throw MediaError(MediaError::Kind::frameTooLarge,
                QStringLiteral("%1×%2, larger than the %3×%3 this program supports")
                    .arg(width)
                    .arg(height)
                    .arg(MediaAsset::maxFrameSide));
    }
}

// Reads a little of each stream to learn what the header leaves out. The
// decoders it opens on the way allocate no picture larger than the program
// supports, so a stream whose size only its data tells is refused without
// decoding a giant frame.
int readStreamInfo(AVFormatContext* format)
{
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", kMaxFramePixels, 0);
    const int found = avformat_find_stream_info(format, options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    return found;
}

} // namespace

QString MediaInput::localPath(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        throw MediaError(MediaError::Kind::notLocalFile, url.toString());
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        throw MediaError(MediaError::Kind::notLocalFile, url.toString());
    QUrl withoutHost = url;
    withoutHost.setHost(QString());
    const QString path = withoutHost.toLocalFile();
    // A NUL would end the path handed to the system early: another file.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0')))
        throw MediaError(MediaError::Kind::notLocalFile, url.toString());
    return path;
}

std::unique_ptr<MediaInput> MediaInput::open(const QString& path, bool findStreamInfo)
{
    routeFfmpegLog();
    std::unique_ptr<MediaInput> input(new MediaInput);
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO cannot hold the open; refused right after.
    input->m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (input->m_fd < 0)
        throw MediaError(MediaError::Kind::cannotOpen, path + QStringLiteral(" (") + QString::fromLocal8Bit(strerror(errno)) + QStringLiteral(")"));
    struct stat st {};
    if (::fstat(input->m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw MediaError(MediaError::Kind::notRegularFile, path);
    const int flags = ::fcntl(input->m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(input->m_fd, F_SETFL, flags & ~O_NONBLOCK);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer)
        throw MediaError(MediaError::Kind::cannotOpen, path);
    input->m_io = avio_alloc_context(buffer, kIoBufferSize, 0, &input->m_fd, &readPacket, nullptr, &seekFile);
    if (!input->m_io) {
        av_free(buffer);
        throw MediaError(MediaError::Kind::cannotOpen, path);
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        throw MediaError(MediaError::Kind::cannotOpen, path);
    format->pb = input->m_io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &refuseNestedOpen;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The file name is a hint for probing only; nothing opens it.
    const int opened = avformat_open_input(&format, native.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) // avformat_open_input frees the context on failure
        throw MediaError(MediaError::Kind::cannotOpen, path + QStringLiteral(" (") + ffmpegErrorText(opened) + QStringLiteral(")"));
    input->m_format = format;
    // Sizes the header states are checked before anything is decoded, the
    // others once the stream's data has told them.
    refuseLargeFrames(format);
    if (findStreamInfo) {
        const int found = readStreamInfo(format);
        if (found < 0)
            throw MediaError(MediaError::Kind::cannotOpen, path + QStringLiteral(" (") + ffmpegErrorText(found) + QStringLiteral(")"));
        refuseLargeFrames(format);
    }
    return input;
}

int64_t MediaInput::timelineOrigin() const
{
    return m_format->start_time == AV_NOPTS_VALUE ? 0 : m_format->start_time;
}

AVStream* MediaInput::streamForTrack(int32_t trackID, AVMediaType type) const
{
    if (trackID < 1 || trackID > int64_t(m_format->nb_streams))
        return nullptr;
    AVStream* st = m_format->streams[trackID - 1];
    if (st->codecpar->codec_type != type || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return nullptr;
    return st;
}

MediaInput::~MediaInput()
{
    if (m_format)
        avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

CodecContextPtr openDecoder(const AVStream* stream, int threadCount)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(MediaError::Kind::decodeFailed, QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id))));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        throw MediaError(MediaError::Kind::decodeFailed);
    int rc = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (rc < 0)
        throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
    context->pkt_timebase = stream->time_base;
    context->max_pixels = kMaxFramePixels; // a stream that grows mid-way is refused too
    context->thread_count = threadCount;
    context->thread_type = picturesTooLargeForFrameThreads(*stream->codecpar, threadCount) ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(context.get(), codec, nullptr);
    if (rc < 0)
        throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
    return context;
}

void DecodingStream::open(const MediaAsset& asset, int32_t trackID, AVMediaType type, int decoderThreads)
{
    input = MediaInput::open(asset.localPath());
    stream = input->streamForTrack(trackID, type);
    if (!stream) {
        const QString kind = type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("video") : QStringLiteral("audio");
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("%1 track %2 of %3").arg(kind).arg(trackID).arg(asset.url().toString()));
    }
    codec = openDecoder(stream, decoderThreads);
    const MediaTime start = asset.timelineOrigin();
    origin = Fraction::make(start.value(), start.timescale());
    firstPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A damaged first time stamp of a transport stream becomes the
    // demuxer's start, outside the track the probe measured: the track's
    // own start stands then.
    const auto ticks = [&](const MediaTime& t) {
        const Fraction seconds = Fraction::make(t.value(), t.timescale()) + origin;
        return seconds.floorInBase(stream->time_base.num, stream->time_base.den);
    };
    for (const MediaTrack& track : asset.tracks()) {
        const MediaTimeRange& range = track.timeRange;
        if (track.trackID == trackID && range.duration.value() > 0 && firstPts >= ticks(range.end()))
            firstPts = ticks(range.start);
    }
}

} // namespace olvo::media_detail
