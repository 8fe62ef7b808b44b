#pragma once

#include "streaming/beauty/BeautyFace.h"

#include <QImage>
#include <QPoint>
#include <QPointF>

#include <vector>

namespace olvo::test {

// A 1280 × 720 camera-like frame (ARGB32): the head-and-shoulders portrait
// enlarged to 640 × 640 at (320, 40) on a grey-blue wall with a fine texture,
// so that a blur changes every pixel it reaches.
QImage facePictureFrame();

// Points of the frame's face from the face mesh run on the whole frame:
// both cheeks, both eye centres and the inner lips' outline (frame pixels).
struct FacePoints {
    QPointF rightCheek, leftCheek, rightEye, leftEye;
    std::vector<QPointF> innerLips;
};
FacePoints facePoints(const QImage& frame);

// The frame scaled to a quarter, as the effect hands it to face finding.
QImage quarter(const QImage& frame);

// How many pixels of two same-size pictures differ in R, G or B, within a
// rectangle (the whole picture when none).
int differingPixels(const QImage& a, const QImage& b, QRect area = {});

} // namespace olvo::test
