/*
 * Paints small frames in memory, wraps clips into layers and instructions, renders one frame and
 * reads single pixels back, so a compositor test can state its input and its expected output as
 * plain colours. Solid, halved and quartered frames go through paintedFrame, which asks a callable
 * for the colour at each position. setPixel and pixelAt are the two places that translate between
 * Rgba and the bytes of a frame, blue first, so a change to one needs the same change in the
 * other.
 */
#include "CompositorFixtures.h"

#include <cstring>
#include <ostream>

namespace olvo::test {

std::ostream& operator<<(std::ostream& out, const Rgba& colour)
{
    return out << "RGBA(" << colour.r << ", " << colour.g << ", " << colour.b << ", " << colour.a << ")";
}

namespace {

void setPixel(VideoFrame& frame, int x, int y, Rgba colour)
{
    uint8_t* p = frame.scanLine(y) + 4 * x;
    // The casts keep only the low eight bits, so channels have to be within 0 to 255: 256 would be
    // stored as 0.
    p[0] = uint8_t(colour.b);
    p[1] = uint8_t(colour.g);
    p[2] = uint8_t(colour.r);
    p[3] = uint8_t(colour.a);
}

template <typename ColourAt>
VideoFrame paintedFrame(QSize size, ColourAt colourAt)
{
    VideoFrame frame = VideoFrame::allocate(size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            setPixel(frame, x, y, colourAt(x, y));
    }
    return frame;
}

} // namespace

VideoFrame solidFrame(QSize size, Rgba colour)
{
    return paintedFrame(size, [&](int, int) { return colour; });
}

VideoFrame quadrantFrame(QSize size, const std::array<Rgba, 4>& colours)
{
    return paintedFrame(size, [&](int x, int y) {
        // Integer division gives the middle column of an odd width to the right: at width 5 the
        // left half is columns 0 and 1. Rows split the same way, and row * 2 + column then follows
        // the array's order, so bottom left is 1 * 2 + 0 = 2.
        const int column = x < size.width() / 2 ? 0 : 1;
        const int row = y < size.height() / 2 ? 0 : 1;
        return colours[std::size_t(row * 2 + column)];
    });
}

VideoFrame halvesFrame(QSize size, Rgba left, Rgba right)
{
    return paintedFrame(size, [&](int x, int) { return x < size.width() / 2 ? left : right; });
}

VideoFrame frameOfImage(const ConstImageView& image)
{
    VideoFrame frame = VideoFrame::allocate(QSize(image.width, image.height));
    // The rows are copied one by one because the image's stride may be longer than its width * 4
    // bytes of pixels, and the frame has a row length of its own.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(frame.scanLine(y), image.data + y * image.stride, std::size_t(image.width) * 4);
    return frame;
}

Rgba pixelAt(const VideoFrame& frame, int x, int y)
{
    const uint8_t* p = frame.scanLine(y) + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b)
        && close(actual.a, expected.a))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

LayerDescriptor layerOf(int32_t trackID, const VideoClip& clip, SourceOrientation orientation)
{
    LayerDescriptor layer;
    layer.trackID = trackID;
    layer.clip = clip;
    layer.orientation = orientation;
    return layer;
}

std::shared_ptr<const OlvoInstruction> instructionOf(OlvoInstruction::Content content, double start, double duration)
{
    return std::make_shared<const OlvoInstruction>(MediaTimeRange::fromSeconds(start, duration), std::move(content));
}

VideoFrame renderFrame(GpuCompositor& compositor, const VideoCompositionInstruction& instruction, QSize size,
                       std::map<int32_t, VideoFrame> sources, double time)
{
    const VideoCompositionRequest request(MediaTime::fromSeconds(time), instruction, size, std::move(sources));
    return compositor.render(request);
}

} // namespace olvo::test
