/*
 * Ties one descriptor, an I/O context and a muxer context together, so that the muxer's writes and
 * seeks come back to writePacket() and seek() here. The constructor acquires them in that order;
 * release() gives them up and deletes the file unless m_keep is set. A write error stays in
 * m_writeError until flushAndClose() reports it. keep() belongs after a successful
 * flushAndClose(), so that an exception before it deletes the partial file.
 */
#include "platform/media/MediaOutput.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/MediaWriterError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::media_detail {

namespace {

constexpr int kOutputBufferSize = 256 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

MediaOutput::MediaOutput(const QString& path, const char* muxerName)
    : m_path(path)
{
    routeFfmpegLog();
    // The destructor does not run when a constructor throws, so whatever open() had acquired is
    // released here.
    try {
        open(muxerName);
    } catch (...) {
        release();
        throw;
    }
}

void MediaOutput::open(const char* muxerName)
{
    const QString& path = m_path;
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking and without truncation first, so that a FIFO or a device
    // at the path can neither hold the open nor lose its content; a regular
    // file is emptied only once it is known to be one.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        m_keep = true; // nothing of ours to delete
        throw MediaWriterError(MediaWriterError::Kind::cannotCreate, path + QStringLiteral(" (") + errnoText(errno) + u')');
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_keep = true; // someone else's: left alone
        throw MediaWriterError(MediaWriterError::Kind::cannotCreate, path + QStringLiteral(" (not a regular file)"));
    }
    // From here on the file counts as ours: a failure leaves m_keep false, and release() deletes
    // it.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(m_fd, 0) != 0) {
        const int error = errno;
        throw MediaWriterError(MediaWriterError::Kind::cannotCreate, path + QStringLiteral(" (") + errnoText(error) + u')');
    }

    if (avformat_alloc_output_context2(&m_format, nullptr, muxerName, nullptr) < 0 || !m_format) {
        throw MediaWriterError(MediaWriterError::Kind::invalidSettings, QStringLiteral("no muxer %1").arg(QString::fromLatin1(muxerName)));
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferSize));
    if (buffer)
        m_io = avio_alloc_context(buffer, kOutputBufferSize, 1, this, nullptr, &MediaOutput::writePacket, &MediaOutput::seek);
    if (!m_io) {
        // No context took the buffer, so it is still ours; av_free() accepts the null of a failed
        // allocation.
        av_free(buffer);
        throw std::bad_alloc();
    }
    // Named for the muxer's messages only: the file is written through our
    // own I/O context, never opened by FFmpeg.
    m_format->url = av_strdup(native.constData());
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    av_dict_set(&m_format->metadata, "encoder", nullptr, 0);
}

MediaOutput::~MediaOutput()
{
    release();
}

void MediaOutput::release()
{
    if (!m_keep)
        discard();
    if (m_format) {
        m_format->pb = nullptr;
        avformat_free_context(m_format);
    }
    if (m_io) {
        // Freed through the context, since FFmpeg may have replaced the buffer that open()
        // allocated.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_format = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int MediaOutput::writePacket(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<MediaOutput*>(opaque);
    if (self->m_fd < 0)
        return AVERROR(EBADF);
    int done = 0;
    // write() may take fewer bytes than asked: after 100 of 256, the next call offers the
    // remaining 156. An interrupted call is repeated; another failure returns the first error
    // stored.
    while (done < size) {
        const ssize_t n = ::write(self->m_fd, buffer + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!self->m_writeError)
                self->m_writeError = AVERROR(errno);
            return self->m_writeError;
        }
        done += int(n);
    }
    return size;
}

int64_t MediaOutput::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<MediaOutput*>(opaque);
    // A size query must not move the file position. AVSEEK_FORCE, masked off below, means nothing
    // to lseek().
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(self->m_fd, &st) != 0)
            return AVERROR(errno);
        return int64_t(st.st_size);
    }
    const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

int MediaOutput::ioError() const
{
    if (m_writeError)
        return m_writeError;
    return m_io && m_io->error < 0 ? m_io->error : 0;
}

int MediaOutput::flushAndClose()
{
    // The flush comes before the close because writePacket() needs the descriptor, and before
    // ioError() so that its own failure is seen.
    if (m_io)
        avio_flush(m_io);
    int error = ioError();
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && !error)
            error = AVERROR(errno);
        m_fd = -1;
    }
    return error;
}

void MediaOutput::discard()
{
    if (m_discarded)
        return;
    // Keeps the later release() from unlinking the path again, when another file may have taken
    // it.
    m_discarded = true;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace olvo::media_detail
