#pragma once

// What the tests of a running live session share: running coroutines and
// the event loop, and reading pictures back from a stream's recording.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace olvo::test {

// Runs the task to its end in a nested event loop.
void finish(QCoro::Task<>&& task);
// Runs the event loop until `done` holds or `ms` pass.
bool waitUntil(const std::function<bool()>& done, int ms = 20'000);
// Keeps the event loop running for `ms`.
void runFor(int ms);

// The picture of the recording at `seconds`, decoded by ffmpeg; a null
// image (and a test failure) when it cannot be read.
QImage frameOf(const QString& recording, double seconds);
// The recording's last picture.
QImage lastFrameOf(const QString& recording);
// How many pixels of `area` lie within `tolerance` of `colour` in each of
// red, green and blue.
int pixelsNear(const QImage& image, const QRect& area, QColor colour, int tolerance);

} // namespace olvo::test
