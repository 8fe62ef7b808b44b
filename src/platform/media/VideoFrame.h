#pragma once

#include "platform/media/MediaTime.h"

#include <QSize>

#include <cstdint>
#include <memory>

namespace olvo {

// A picture in 32-bit BGRA: bytes B, G, R, A in memory for each pixel (the
// layout of QImage::Format_ARGB32 on little-endian machines and of GL_BGRA).
// Rows start at 64-byte aligned addresses, bytesPerLine() apart. Copies share
// the pixels; frames handed out by the readers are read-only by convention.
class VideoFrame {
public:
    VideoFrame() = default;

    // A new frame of the given size with undefined content; a null frame for
    // an empty size.
    static VideoFrame allocate(QSize size);

    bool isNull() const { return !m_pixels; }
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }
    QSize size() const { return m_size; }
    int bytesPerLine() const { return m_bytesPerLine; }
    // Whether another frame shares these pixels now.
    bool isShared() const { return m_pixels.use_count() > 1; }

    const uint8_t* constBits() const { return m_pixels.get(); }
    const uint8_t* scanLine(int y) const { return m_pixels.get() + std::ptrdiff_t(y) * m_bytesPerLine; }
    uint8_t* bits() { return m_pixels.get(); }
    uint8_t* scanLine(int y) { return m_pixels.get() + std::ptrdiff_t(y) * m_bytesPerLine; }

    // For decoded frames: where the picture lies on its asset's timeline.
    MediaTime presentationTime() const { return m_presentationTime; }
    void setPresentationTime(const MediaTime& time) { m_presentationTime = time; }

    // Fills every pixel with one colour (B, G, R, A bytes).
    void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a);

private:
    friend class VideoFramePool;

    std::shared_ptr<uint8_t> m_pixels;
    QSize m_size;
    int m_bytesPerLine = 0;
    MediaTime m_presentationTime;
};

// Hands out frames of one size, reusing the pixel memory of frames that
// nobody holds any more, so that reading video does not allocate (and fault
// in) a new picture for every frame. Safe to use from one thread; frames may
// be released on any thread.
class VideoFramePool {
public:
    explicit VideoFramePool(std::size_t maxIdle = 4);
    ~VideoFramePool();

    VideoFramePool(const VideoFramePool&) = delete;
    VideoFramePool& operator=(const VideoFramePool&) = delete;

    VideoFrame acquire(QSize size);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace olvo
