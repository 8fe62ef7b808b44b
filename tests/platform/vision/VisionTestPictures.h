#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/vision/PersonMask.h"

#include <QRectF>
#include <QString>

namespace olvo::test {

// A file of tests/fixtures/vision.
QString visionFixture(const QString& name);

// A picture file read by Qt as a BGRA image; fails the test when unreadable.
BgraImage loadBgraPicture(const QString& path);
// Each pixel repeated `factor` times across and down.
BgraImage enlargeByRepeating(const BgraImage& image, int factor);
// The same pixels with rows `padding` bytes longer than needed.
BgraImage withPaddedRows(const BgraImage& image, int padding);
// A smooth diagonal colour gradient: nothing a person could be seen in.
BgraImage gradientPicture(int width, int height);

// An 8-bit grey picture file (PGM) as a mask.
PersonMask loadMask(const QString& path);

// The mean value (0...255) of the mask inside `area`, given in fractions of
// its width and height.
double meanOver(const PersonMask& mask, const QRectF& area);
// The share of the mask's pixels at or above `level`.
double shareAtLeast(const PersonMask& mask, int level);

// Named regions of the fixture pictures, as fractions of the picture, for
// checks that people are bright and the background dark.
struct PictureRegion {
    const char* name;
    QRectF area;
    bool person;
};

} // namespace olvo::test
