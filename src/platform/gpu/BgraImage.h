#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace olvo {

// A read-only window on pixels owned by someone else: a BGRA frame (4 bytes
// a pixel, blue first, as FFmpeg's BGRA and QImage's ARGB32 lay them out on
// little-endian machines) or an 8-bit mask (1 byte a pixel). Rows run top to
// bottom; stride is the distance in bytes from one row to the next.
struct ConstImageView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// A writable window on pixels owned by someone else, laid out as above.
struct ImageView {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    operator ConstImageView() const { return {data, width, height, stride}; }
};

// One BGRA pixel.
struct Bgra {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

// A BGRA frame that owns its bytes, rows top to bottom. The stride may be
// larger than 4 × width (padding bytes at the end of each row are ignored by
// comparisons). A default-constructed image is null: 0 × 0 without bytes.
class BgraImage {
public:
    BgraImage() = default;
    // A zero-filled image with rows of 4 × width bytes, or of `stride` bytes.
    // Throws GpuError (invalidImage) for a negative or too large size, or a
    // stride shorter than a row.
    BgraImage(int width, int height);
    BgraImage(int width, int height, std::ptrdiff_t stride);

    bool isNull() const { return m_width == 0 || m_height == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::ptrdiff_t stride() const { return m_stride; }

    std::uint8_t* bits() { return m_bytes.data(); }
    const std::uint8_t* bits() const { return m_bytes.data(); }
    std::uint8_t* scanLine(int y) { return m_bytes.data() + y * m_stride; }
    const std::uint8_t* scanLine(int y) const { return m_bytes.data() + y * m_stride; }
    std::size_t sizeInBytes() const { return m_bytes.size(); }

    Bgra pixel(int x, int y) const;
    void setPixel(int x, int y, Bgra value);
    void fill(Bgra value);

    ImageView view() { return {bits(), m_width, m_height, m_stride}; }
    ConstImageView view() const { return {bits(), m_width, m_height, m_stride}; }

    // A deep copy of any BGRA view, with rows of 4 × width bytes.
    static BgraImage copyOf(ConstImageView source);

    // Equal when the sizes and every visible pixel match; strides may differ.
    friend bool operator==(const BgraImage& a, const BgraImage& b);

private:
    int m_width = 0;
    int m_height = 0;
    std::ptrdiff_t m_stride = 0;
    std::vector<std::uint8_t> m_bytes;
};

// Throws GpuError (invalidImage) unless `view` is a usable image of
// `bytesPerPixel` bytes a pixel: a pixel pointer, a size of at least 1 × 1 and
// at most `maxSide` on each side, and a stride of at least one row.
void checkImageView(ConstImageView view, int bytesPerPixel, int maxSide);

} // namespace olvo
