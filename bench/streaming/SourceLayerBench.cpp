// The per-frame work of a camera layer on the screen actor: a 1920 × 1080
// frame fitted into its box and cut to the part on the canvas, for the
// three fits, with and without mirroring, against the reference of Qt
// scaling the same frame to the box's size (QImage::scaled, smooth).
//
//   olvo-bench-streaming-layer [--frames N]
//
// Prints milliseconds per frame for each. The target: under a third of a
// 30 frames/s frame (11 ms) for a 1280 × 720 box, so that two stages with
// a camera each keep up on one screen actor.

#include "streaming/scenes/SourceLayer.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <cstring>

using namespace olvo;

namespace {

std::shared_ptr<BgraImage> frameOf(int serial)
{
    auto frame = std::make_shared<BgraImage>(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = frame->scanLine(y);
        for (int x = 0; x < 1920; ++x) {
            row[4 * x] = std::uint8_t(x + serial);
            row[4 * x + 1] = std::uint8_t(y);
            row[4 * x + 2] = std::uint8_t(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

double layerMs(LiveSource::Fit fit, bool mirrored, const QRectF& box, int frames)
{
    auto frameBox = std::make_shared<FrameBox>();
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::live(frameBox));
    layer.setFit(fit);
    layer.setMirrored(mirrored);
    layer.place(box, {1280, 720});
    const auto a = frameOf(0);
    const auto b = frameOf(1);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        frameBox->put(i % 2 ? a : b);
        if (!layer.renderImage())
            std::printf("no picture at frame %d\n", i);
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

double referenceMs(int frames)
{
    const auto frame = frameOf(0);
    const QImage image(frame->bits(), 1920, 1080, qsizetype(frame->stride()), QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    for (int i = 0; i < frames; ++i)
        sum += image.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(1, 1);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    return sum == 42 ? ms + 0 : ms;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int frames = 120;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(1, std::atoi(argv[i + 1]));

    std::printf("1920 × 1080 frame into a box on a 1280 × 720 canvas, %d frames each\n", frames);
    const QRectF whole(0, 0, 1280, 720);
    const QRectF corner(880, 420, 480, 360); // a picture-in-picture box past the canvas corner
    std::printf("  fill, whole canvas:            %6.2f ms\n", layerMs(LiveSource::Fit::fill, false, whole, frames));
    std::printf("  fill, whole canvas, mirrored:  %6.2f ms\n", layerMs(LiveSource::Fit::fill, true, whole, frames));
    std::printf("  fit, whole canvas:             %6.2f ms\n", layerMs(LiveSource::Fit::fit, false, whole, frames));
    std::printf("  stretch, whole canvas:         %6.2f ms\n", layerMs(LiveSource::Fit::stretch, false, whole, frames));
    std::printf("  fill, 480 × 360 past a corner: %6.2f ms\n", layerMs(LiveSource::Fit::fill, true, corner, frames));
    std::printf("reference, QImage::scaled to 1280 × 720, smooth: %6.2f ms\n", referenceMs(frames));
    return 0;
}
