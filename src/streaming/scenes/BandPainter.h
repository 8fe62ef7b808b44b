#pragma once

#include <QImage>

#include <functional>

class QPainter;

namespace olvo {

// Paints a large picture on a few threads at once: the picture is cut into
// horizontal bands and `paint` runs once per band, each time with a painter
// on that band alone whose coordinates are the whole picture's (drawing
// outside the band is clipped). Each band is cleared to transparent before
// `paint` runs. A scaled frame costs several milliseconds on one processor;
// the screen actor then waits for the slowest band instead. `paint` must
// only read shared state (it runs on several threads at once) and gives the
// same pixels as on one painter over the whole picture, within one unit of
// rounding where a band's first row starts (the filter's positions are
// taken from the band's top).
//
// `target` must be detached and of a 32-bit format; a small picture, or a
// machine of few processors, is painted on the calling thread in one band.
void paintInBands(QImage& target, const std::function<void(QPainter&)>& paint);
// The same in `bands` bands (at least 1), whatever the picture's size.
void paintInBands(QImage& target, const std::function<void(QPainter&)>& paint, int bands);

// How many bands paintInBands() cuts a picture of `width` × `height` into on
// a machine of `processors` usable processors. With fewer than 4 the
// encoders keep every processor busy: a band handed to another thread then
// waits its turn behind them while the caller could have painted it.
int bandCountFor(int width, int height, int processors);

} // namespace olvo
