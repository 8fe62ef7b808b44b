// Prints milliseconds per frame of the face effects' parts on a 1280 × 720
// and a 1920 × 1080 camera-like frame: face detection on the quarter-size
// frame, the face mesh of one face, the mask and filter chain, and
// BeautyEffect::apply once the face is known. Optionally writes the 720p
// result to the PNG named by the first argument.
#include "streaming/beauty/BeautyEffect.h"
#include "streaming/beauty/BeautyFilters.h"
#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>

namespace {

// Pastes the portrait as a centred square on a plain opaque background, leaving equal margins
// above and below. At 1280 × 720 the side is 720 * 8 / 9 = 640, placed at x = 320, y = 40; at 1920
// × 1080 it is 960, at x = 480, y = 60. If the portrait does not load, only the background remains
// and main stops at its empty-detection check.
QImage cameraFrame(QSize size)
{
    QImage frame(size, QImage::Format_ARGB32);
    frame.fill(qRgb(80, 95, 120));
    const QImage portrait(QStringLiteral(OLVO_BENCH_PORTRAIT));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = size.height() * 8 / 9;
    painter.drawImage(QRect((size.width() - side) / 2, size.height() / 18, side, side), portrait);
    return frame;
}

// Averages over `runs` calls, which must be above zero because it is the divisor; `work` runs once
// more than that, untimed.
double msPerRun(int runs, const std::function<void()>& work)
{
    work(); // warm up
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    using namespace olvo;
    FaceDetection detection;
    FaceMesh mesh;
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        const QImage frame = cameraFrame(size);
        const QImage quarter = frame.scaled(size / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The view is built on quarter's own pixel pointer and row stride, so quarter has to
        // outlive it.
        const ConstImageView view {quarter.constBits(), quarter.width(), quarter.height(), quarter.bytesPerLine()};
        const std::vector<DetectedFace> detected = detection.detect(view);
        // detected[0] is read further down, so an empty result ends the whole run, larger size
        // included.
        if (detected.empty()) {
            std::fprintf(stderr, "no face found\n");
            return 1;
        }
        const std::vector<BeautyFace> faces = findBeautyFaces(quarter, detection, mesh);
        // The box is in fractions of the frame: a height of 0.5 prints as 360 px at 720p.
        std::printf("%d×%d frame (face %.0f px high)\n", size.width(), size.height(),
                    detected[0].box.height() * size.height());
        std::printf("  quarter-size scaling     %7.2f ms\n", msPerRun(20, [&] {
            (void)frame.scaled(size / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }));
        std::printf("  detection (short range)  %7.2f ms\n", msPerRun(50, [&] { (void)detection.detect(view); }));
        std::printf("  mesh, one face           %7.2f ms\n", msPerRun(50, [&] { (void)mesh.run(view, detected[0].box); }));
        // Smoothing alone, teeth whitening alone, then both, on faces found beforehand so that
        // detection stays out of these times.
        for (const BeautySettings settings : {BeautySettings {1, 0}, BeautySettings {0, 1}, BeautySettings {1, 1}}) {
            std::printf("  filters s=%.0f t=%.0f         %7.2f ms\n", settings.smoothing, settings.teethWhitening,
                        msPerRun(20, [&] { (void)beauty::applyBeautyFilters(frame, faces, settings); }));
        }
        BeautyEffect effect;
        effect.setSettings({0.7, 0.7});
        // This first apply hands the effect a frame to detect on; waiting before the timing starts
        // keeps the measured calls from running without a known face.
        effect.apply(frame);
        effect.waitForDetection();
        std::printf("  BeautyEffect::apply      %7.2f ms (with detection on its own thread)\n",
                    msPerRun(30, [&] { (void)effect.apply(frame); }));
        if (argc > 1 && size.height() == 720)
            effect.apply(frame).save(QString::fromLocal8Bit(argv[1]));
    }
    return 0;
}
