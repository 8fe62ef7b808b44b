/*
 * Drives the Qt event loop on the calling thread until a coroutine or condition completes, and
 * turns recordings into images whose pixels can be counted. The timed run is the conditional wait
 * with a condition that stays false. Both picture readers have ffmpeg write a PNG into a temporary
 * folder and load it before that folder goes.
 */
#include "LiveSessionTestSupport.h"

#include "platform/media/MediaFixtures.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>

namespace olvo::test {

void finish(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps an idle loop from spinning.
        QThread::msleep(5);
    }
    return true;
}

void runFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

QImage frameOf(const QString& recording, double seconds)
{
    TempDir dir;
    const QString picture = dir.path() + QStringLiteral("/frame.png");
    if (!runFfmpeg({"-ss", QString::number(seconds, 'f', 3), "-i", recording, "-frames:v", "1", picture}))
        return {};
    return QImage(picture).convertToFormat(QImage::Format_RGB32);
}

QImage lastFrameOf(const QString& recording)
{
    // The file's video may end before its sound (a loaded machine drops
    // pictures): every picture of the last seconds is written over the one
    // before, which leaves the last.
    TempDir dir;
    const QString picture = dir.path() + QStringLiteral("/last.png");
    if (!runFfmpeg({"-sseof", "-3", "-i", recording, "-update", "1", picture}))
        return {};
    return QImage(picture).convertToFormat(QImage::Format_RGB32);
}

int pixelsNear(const QImage& image, const QRect& area, QColor colour, int tolerance)
{
    int count = 0;
    // Clipping keeps pixel reads inside the image; an area wholly outside, or a null image, counts
    // 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
                && std::abs(qBlue(pixel) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace olvo::test
