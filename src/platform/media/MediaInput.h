#pragma once

// An opened media file (internal to platform/media). Media input is files
// only: the path must name a regular local file, which is opened once here
// and read through our own I/O context, so no FFmpeg protocol ever opens a
// path or URL; demuxers that would open further resources (playlists,
// concatenation lists, external references) are refused. The format context
// carries the protocol whitelist "file" all the same.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaRational.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace olvo {
class MediaAsset;
}

namespace olvo::media_detail {

class MediaInput {
public:
    // Throws MediaError (notRegularFile, cannotOpen, frameTooLarge).
    static std::unique_ptr<MediaInput> open(const QString& path, bool findStreamInfo = true);
    ~MediaInput();

    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* format() const { return m_format; }
    AVStream* stream(int index) const { return m_format->streams[index]; }

    // The start of the file's earliest stream, in AV_TIME_BASE units of its
    // own clock (0 when unknown). An asset's timeline starts here only when
    // none of its tracks has a known start (see MediaAsset::timelineOrigin).
    int64_t timelineOrigin() const;
    // The stream that carries an asset track (track IDs are stream
    // positions + 1), or null when there is none of the given kind.
    AVStream* streamForTrack(int32_t trackID, AVMediaType type) const;

    // The local path a file URL names; throws MediaError(notLocalFile) for
    // every other URL (another scheme, a remote host, no path).
    static QString localPath(const QUrl& url);

private:
    MediaInput() = default;

    int m_fd = -1;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

// One track of an asset opened for decoding: its own file handle, the
// stream, a decoder and where the asset's timeline starts on the stream's
// clock. The readers build their state on it.
struct DecodingStream {
    std::unique_ptr<MediaInput> input;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    PacketPtr packet = makePacket();
    Fraction origin;      // the asset timeline's start, in seconds of the file's clock
                          // (MediaAsset::timelineOrigin)
    int64_t firstPts = 0; // where the stream starts, in its time base

    // Throws MediaError (cannot open, no such track of that type, no decoder).
    void open(const MediaAsset& asset, int32_t trackID, AVMediaType type, int decoderThreads);
};

// Opens a decoder for one stream with the given thread count (0: automatic):
// frame threads, or slice threads for pictures too large to hold one per
// thread.
// Throws MediaError(decodeFailed) when FFmpeg has no decoder for it.
CodecContextPtr openDecoder(const AVStream* stream, int threadCount);

} // namespace olvo::media_detail
