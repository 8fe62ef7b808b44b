#pragma once

// An output media file being written (internal to platform/media): our own
// descriptor under FFmpeg's muxer through a custom I/O context, so that no
// FFmpeg protocol ever opens a path. Only a regular file is written; the
// output is deleted again unless it is kept (after a complete write).

#include "platform/media/FfmpegHandles.h"

#include <QString>

namespace olvo::media_detail {

class MediaOutput {
public:
    // Creates the file, or truncates a regular file at the path, and makes a
    // muxer of the named format on it. Throws MediaWriterError (cannotCreate,
    // invalidSettings for an unknown format).
    MediaOutput(const QString& path, const char* muxerName);
    // Closes the file; deletes it unless keep() was called.
    ~MediaOutput();

    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    AVFormatContext* format() const { return m_format; }
    const QString& path() const { return m_path; }

    // The first write error the file met, or 0.
    int ioError() const;
    // Flushes what the I/O context holds and closes the descriptor; returns
    // 0 or the first error met (a failed close included).
    int flushAndClose();
    // The complete file stays when this object goes.
    void keep() { m_keep = true; }
    // Closes and deletes the output now.
    void discard();

private:
    QString m_path;
    int m_fd = -1;
    int m_writeError = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    bool m_keep = false;
    bool m_discarded = false;

    void open(const char* muxerName);
    void release();
    static int writePacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
};

} // namespace olvo::media_detail
