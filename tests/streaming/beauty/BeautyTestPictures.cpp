/*
 * Builds the synthetic frame with a portrait in it, and the reference points and pixel counts that
 * the beauty tests check results against. The reference points come from running face detection
 * and then the face mesh on the full-size frame, while the tests detect on the quarter-size copy.
 */
#include "BeautyTestPictures.h"

#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace olvo::test {

QImage facePictureFrame()
{
    QImage frame(1280, 720, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            // Grain is 0, 3, 6, 9 or 12, so the wall has texture and smoothing that spilled onto
            // it would show: at (1, 0), 7 % 5 = 2 gives 6 and the colour (76, 96, 126).
            const int grain = ((x * 7 + y * 13) % 5) * 3;
            row[x] = qRgb(70 + grain, 90 + grain, 120 + grain);
        }
    }
    const QImage portrait(QStringLiteral(OLVO_VISION_FIXTURES_DIR "/portrait-320.jpg"));
    EXPECT_FALSE(portrait.isNull());
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Covers x 320 to 959 and y 40 to 679; the tests' background probes rely on this placement.
    painter.drawImage(QRect(320, 40, 640, 640), portrait);
    return frame;
}

FacePoints facePoints(const QImage& frame)
{
    FaceDetection detection;
    FaceMesh mesh;
    const ConstImageView view {frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine()};
    const std::vector<DetectedFace> faces = detection.detect(view);
    EXPECT_EQ(faces.size(), 1u);
    if (faces.empty())
        return {};
    const FaceLandmarks landmarks = mesh.run(view, faces[0].box);
    // Landmarks are fractions of the frame; 0.5 across 1280 pixels becomes 640.
    const auto pixels = [&](QPointF p) { return QPointF(p.x() * frame.width(), p.y() * frame.height()); };
    const auto centre = [&](const std::vector<int>& indices) {
        QPointF sum;
        for (const QPointF& p : landmarks.outline(indices))
            sum += pixels(p);
        return sum / double(indices.size());
    };
    FacePoints points;
    // Mesh points in the middle of each cheek.
    points.rightCheek = pixels(landmarks.points[50]);
    points.leftCheek = pixels(landmarks.points[280]);
    points.rightEye = centre(FaceLandmarks::rightEye());
    points.leftEye = centre(FaceLandmarks::leftEye());
    for (const QPointF& p : landmarks.outline(FaceLandmarks::innerLips()))
        points.innerLips.push_back(pixels(p));
    return points;
}

QImage quarter(const QImage& frame)
{
    return frame.scaled(frame.width() / 4, frame.height() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int differingPixels(const QImage& a, const QImage& b, QRect area)
{
    // A default QRect means the whole image; otherwise the area must lie inside both images.
    if (area.isNull())
        area = a.rect();
    int count = 0;
    // QRect's bottom() and right() are inclusive, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                ++count;
    return count;
}

} // namespace olvo::test
