#include "engine/ThumbnailGenerator.h"

#include <QTransform>

#include <algorithm>
#include <atomic>
#include <exception>

namespace olvo {

namespace {

// A deep copy of a BGRA frame (the reader reuses its memory).
QImage toImage(const VideoFrame& frame)
{
    const QImage view(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), QImage::Format_ARGB32);
    return view.copy();
}

} // namespace

ThumbnailGenerator::ThumbnailGenerator(std::shared_ptr<const MediaAsset> asset, int maximumSide)
    : m_asset(std::move(asset))
    , m_maximumSide(std::max(1, maximumSide))
{
}

QImage ThumbnailGenerator::generate(double seconds)
{
    std::lock_guard lock(m_lock);
    try {
        if (!m_reader) {
            const std::vector<MediaTrack> tracks = m_asset->tracks(MediaType::video);
            if (tracks.empty())
                return {};
            // One picture at a time, read no larger than the picture made,
            // on one decoding thread: a generator is kept for each asset
            // asked for, and a decoder of a phone's picture with a thread per
            // processor holds a hundred megabytes and more. Large pictures
            // are the exception: their decoders take turns with the
            // player's and the frame grabs' (which wait for each picture
            // made) in the background, so they decode on as many threads as
            // the player's (slices of one picture where a picture per thread
            // would not fit), and close once nothing is left to make.
            const QSize natural = tracks.front().naturalSize;
            m_largePictures = int64_t(natural.width()) * natural.height() > AssetFrameReader::largePicturePixels;
            AssetFrameReader::Options reading;
            reading.decoderThreads = m_largePictures ? 0 : 1;
            reading.conversionThreads = 1;
            reading.inBackground = true;
            const int longest = std::max(natural.width(), natural.height());
            if (longest > m_maximumSide)
                reading.pictureScale = std::make_shared<const std::atomic<double>>(double(m_maximumSide) / longest);
            m_reader = std::make_unique<AssetFrameReader>(m_asset, tracks.front().trackID, reading);
            m_picture = tracks.front().timeRange;
            m_transform = tracks.front().preferredTransform;
        }
        if (!(seconds >= m_picture.start.seconds() - tolerance && seconds < m_picture.end().seconds() + tolerance))
            return {};
        const VideoFrame frame = m_reader->frameAt(MediaTime::fromSeconds(seconds));
        if (frame.isNull())
            return {};
        QImage image = toImage(frame);
        if (image.width() > m_maximumSide || image.height() > m_maximumSide)
            image = image.scaled(m_maximumSide, m_maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!m_transform.isIdentity()) {
            const QTransform upright(m_transform.a, m_transform.b, m_transform.c, m_transform.d, 0, 0);
            image = image.transformed(upright, Qt::SmoothTransformation);
        }
        return image;
    } catch (const std::exception&) {
        // A file that went away or cannot be decoded: no picture, and the
        // next request opens it afresh.
        m_reader.reset();
        return {};
    }
}

void ThumbnailGenerator::closeLargeDecoder()
{
    std::lock_guard lock(m_lock);
    if (m_largePictures)
        m_reader.reset();
}

bool ThumbnailGenerator::isDecoderOpen()
{
    std::lock_guard lock(m_lock);
    return m_reader && m_reader->isOpen();
}

} // namespace olvo
