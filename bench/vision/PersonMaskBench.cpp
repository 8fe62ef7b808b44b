// The cost of a person mask per frame. A 1080 × 1920 frame (the test portrait
// scaled up) goes through the segmentation as the compositor asks for it:
// scaled to the model's input, run through the model by OpenCV, and, on a
// render thread, uploaded as the R8 mask texture. The reference is the model
// alone on a picture already at its input size, so the figures show what the
// scaling and the upload add. OpenCV uses all cores unless
// OPENCV_FOR_THREADS_NUM says otherwise.
#include "engine/PersonSegmenter.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuRenderThread.h"
#include "platform/vision/PersonSegmentation.h"
#include "platform/vision/VisionError.h"

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using namespace olvo;
using Clock = std::chrono::steady_clock;

constexpr double secondsPerFigure = 3.0;

BgraImage portraitAt(int width, int height)
{
    const QImage picture = QImage(QStringLiteral(OLVO_BENCH_PORTRAIT))
                               .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "person_mask_bench: cannot read %s\n", OLVO_BENCH_PORTRAIT);
        std::exit(1);
    }
    return BgraImage::copyOf({picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()});
}

VideoFrame frameOf(const BgraImage& image)
{
    VideoFrame frame = VideoFrame::allocate(QSize(image.width(), image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.scanLine(y), image.scanLine(y), std::size_t(image.width()) * 4);
    return frame;
}

// Milliseconds a call of `step` takes, over about secondsPerFigure after a
// few calls to warm up.
double millisecondsPer(const std::function<void()>& step)
{
    for (int i = 0; i < 3; ++i)
        step();
    int count = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration elapsed{};
    while (elapsed < std::chrono::duration<double>(secondsPerFigure)) {
        step();
        ++count;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::milli>(elapsed).count() / count;
}

void print(const char* what, double ms)
{
    std::printf("  %-52s %7.2f ms  (%6.1f masks/s)\n", what, ms, 1000.0 / ms);
}

} // namespace

int main()
{
    const char* threads = std::getenv("OPENCV_FOR_THREADS_NUM");
    std::printf("Person mask per frame (OpenCV threads: %s)\n", threads ? threads : "all cores");
    try {
        PersonSegmentation square(PersonSegmentation::Model::general);
        PersonSegmentation wide(PersonSegmentation::Model::landscape);

        const BgraImage modelSized = portraitAt(256, 256);
        const BgraImage tall = portraitAt(1080, 1920);
        const BgraImage wideFrame = portraitAt(1920, 1080);
        const BgraImage wideModelSized = portraitAt(256, 144);

        const double squareAlone = millisecondsPer([&] { square.segment(modelSized.view()); });
        const double tallFrame = millisecondsPer([&] { square.segment(tall.view()); });
        const double wideAlone = millisecondsPer([&] { wide.segment(wideModelSized.view()); });
        const double wideFrameMs = millisecondsPer([&] { wide.segment(wideFrame.view()); });
        std::printf("reference: the model alone on a picture of its input size\n");
        print("square model, 256 × 256 picture", squareAlone);
        print("wide model, 256 × 144 picture", wideAlone);
        std::printf("segmentation of a frame (scaling included)\n");
        print("1080 × 1920 frame, square model", tallFrame);
        print("1920 × 1080 frame, wide model", wideFrameMs);

        GpuRenderThread renderThread(QStringLiteral("com.olvo.compositor"));
        const VideoFrame tallVideo = frameOf(tall);
        const VideoFrame wideVideo = frameOf(wideFrame);
        renderThread.run([&] {
            PersonSegmenter segmenter;
            const double tallMs = millisecondsPer([&] { segmenter.mask(tallVideo); });
            const double wideMs = millisecondsPer([&] { segmenter.mask(wideVideo); });
            std::printf("the compositor's call: mask texture of a frame (%s)\n",
                        renderThread.info().renderer.toUtf8().constData());
            print("PersonSegmenter::mask, 1080 × 1920 frame", tallMs);
            print("PersonSegmenter::mask, 1920 × 1080 frame", wideMs);
        });
    } catch (const VisionError& error) {
        std::fprintf(stderr, "person_mask_bench: %s\n", error.what());
        return 1;
    } catch (const GpuError& error) {
        std::fprintf(stderr, "person_mask_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
