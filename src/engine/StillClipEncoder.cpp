/*
 * Encodes one image as a two-picture video by checking the input, fixing an even frame size,
 * drawing the picture once and appending it at both times. The checks and the drawing come before
 * the file is created, so bad input leaves nothing to clean up. From then on any exception removes
 * the file before it goes on to the caller.
 */
#include "engine/StillClipEncoder.h"
#include "engine/WorkerTask.h"
#include "platform/media/MediaWriter.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QPainter>

#include <cmath>

namespace olvo {

namespace {

constexpr double kLongestSide = 1080;

using Kind = StillClipEncoder::EncodeError::Kind;

int evenSide(double side)
{
    // The cap is applied before the cast, so a huge side cannot overflow int. A side of 607.5
    // becomes 607 and then 606; 0.5 becomes 0 and is raised to 2, as is a side that is not finite.
    int value = std::isfinite(side) ? int(std::min(std::floor(side), kLongestSide)) : 2;
    value = std::max(value, 2);
    return value % 2 ? value - 1 : value;
}

// The picture: opaque black with the image stretched over the whole frame.
VideoFrame drawPicture(const QImage& image, QSize size)
{
    VideoFrame frame = VideoFrame::allocate(size);
    if (frame.isNull() || image.isNull())
        throw StillClipEncoder::EncodeError(Kind::pixelBufferFailed);
    // Filled before drawing, so that transparent parts of the image come out black and not as
    // leftover memory.
    frame.fill(0, 0, 0, 255);
    // BGRA bytes are premultiplied ARGB words on this machine; opaque
    // pixels read the same either way.
    QImage canvas(frame.bits(), size.width(), size.height(), frame.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter;
    if (!painter.begin(&canvas))
        throw StillClipEncoder::EncodeError(Kind::pixelBufferFailed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, size.width(), size.height()), image, QRectF(image.rect()));
    painter.end();
    return frame;
}

} // namespace

StillClipEncoder::EncodeError::EncodeError(Kind kind, const QString& writerError)
    : std::runtime_error((writerError.isEmpty() ? description(kind) : description(kind) + QStringLiteral(" ") + writerError).toStdString())
    , m_kind(kind)
    , m_writerError(writerError)
{
}

QString StillClipEncoder::EncodeError::description(Kind kind)
{
    switch (kind) {
    case Kind::writerFailed:
        return QStringLiteral("Couldn't write the still clip.");
    case Kind::pixelBufferFailed:
        return QStringLiteral("Couldn't draw the picture.");
    }
    return QStringLiteral("Couldn't write the still clip.");
}

QSize StillClipEncoder::frameSize(const QSizeF& imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    const double longer = std::max(w, h);
    // Written as a negation so that a NaN longer side also lands here, where evenSide() turns it
    // into 2. An image of 1001 × 501 gives 1000 × 500; one of 4032 × 3024 goes on and gives 1080 ×
    // 810.
    if (!(longer > kLongestSide))
        return QSize(evenSide(w), evenSide(h));
    // side × 1080 / longer, not side × (1080 / longer): 3024 × 1080 / 4032
    // is 810 exactly, where the scale first would fall just short of it.
    return QSize(evenSide(w * kLongestSide / longer), evenSide(h * kLongestSide / longer));
}

QUrl StillClipEncoder::encodeNow(const QImage& image, double duration, int fps)
{
    return encodeNow(image, duration, fps, TemporaryFiles::shared());
}

QUrl StillClipEncoder::encodeNow(const QImage& image, double duration, int fps, const TemporaryFiles& files)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw EncodeError(Kind::pixelBufferFailed);
    const MediaTime second = fps > 0 ? MediaTime::fromSeconds(duration, fps) : MediaTime::invalid();
    // A duration so short that its value is 0 at this time scale is refused as well, since both
    // pictures would then share time zero.
    if (!second.isNumeric() || second.value() <= 0)
        throw EncodeError(Kind::writerFailed, QStringLiteral("(a duration of %1 s at %2 frames per second)").arg(duration).arg(fps));
    // The pixel ratio counts: 2000 × 1000 pixels at a ratio of 2 are sized as 1000 × 500.
    const QSize size = frameSize(image.deviceIndependentSize());
    const VideoFrame picture = drawPicture(image, size);

    const QString path = files.createFile(QStringLiteral("still"), QStringLiteral("mp4"));
    MediaWriter::Options options;
    options.video = MediaWriter::VideoSettings{};
    options.video->size = size;
    options.video->timescale = fps;
    options.video->frameRate = fps;
    // The inner try only rewords errors of appending and finishing; the outer one cleans up after
    // every failure. By the time the outer handler runs the writer has been destroyed, so it is
    // done with the file when that is removed.
    try {
        MediaWriter writer(path, MediaWriter::FileType::mpeg4, options);
        try {
            writer.appendVideoFrame(picture, MediaTime::zero());
            writer.appendVideoFrame(picture, second);
            writer.finish();
        } catch (const MediaWriterError& error) {
            throw EncodeError(Kind::writerFailed, QString::fromStdString(error.what()));
        }
    } catch (...) {
        QFile::remove(path); // the writer deletes what it wrote; this is the empty file made for it
        throw;
    }
    return QUrl::fromLocalFile(path);
}

QFuture<QUrl> StillClipEncoder::encode(QImage image, double duration, int fps)
{
    return runOnWorker([image = std::move(image), duration, fps] { return encodeNow(image, duration, fps); });
}

} // namespace olvo
