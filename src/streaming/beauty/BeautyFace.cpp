/*
 * Turns the detector's boxes into BeautyFace values. The mesh model runs once per kept box, on the
 * same pixels, and its outlines are added only when it is confident enough; the mouth box is then
 * derived from the inner lips.
 */
#include "streaming/beauty/BeautyFace.h"

#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"

#include <algorithm>

namespace olvo {

std::optional<QRectF> BeautyFace::mouthBox(const QRectF& bounds, const std::vector<QPointF>& innerLips)
{
    if (innerLips.size() < 3)
        return std::nullopt;
    double minX = innerLips[0].x(), maxX = minX, minY = innerLips[0].y(), maxY = minY;
    for (const QPointF& p : innerLips) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // Closed lips give an almost flat box: with a face 0.5 high and lips spanning 0.005, the
    // height becomes 0.02, extended downwards from the top lip point.
    return QRectF(minX, minY, maxX - minX, std::max(maxY - minY, bounds.height() * 0.04));
}

std::vector<BeautyFace> findBeautyFaces(const QImage& picture, FaceDetection& detection, FaceMesh& mesh)
{
    const QImage bgra = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32);
    // The view only points into bgra's pixels, so bgra has to live as long as the view is used.
    const ConstImageView view {bgra.constBits(), bgra.width(), bgra.height(), bgra.bytesPerLine()};
    std::vector<BeautyFace> faces;
    for (const DetectedFace& detected : detection.detect(view)) {
        if (int(faces.size()) == maxBeautyFaces)
            break;
        BeautyFace face;
        face.bounds = detected.box;
        const FaceLandmarks landmarks = mesh.run(view, detected.box);
        // Below the threshold the face is still kept, with its bounds alone: the outlines stay
        // empty and hasMesh() is false.
        if (landmarks.presence >= FaceMesh::presenceThreshold) {
            face.oval = landmarks.outline(FaceLandmarks::faceOval());
            face.rightEye = landmarks.outline(FaceLandmarks::rightEye());
            face.leftEye = landmarks.outline(FaceLandmarks::leftEye());
            face.rightEyebrow = landmarks.outline(FaceLandmarks::rightEyebrow());
            face.leftEyebrow = landmarks.outline(FaceLandmarks::leftEyebrow());
            face.innerLips = landmarks.outline(FaceLandmarks::innerLips());
            face.mouth = BeautyFace::mouthBox(face.bounds, face.innerLips);
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

} // namespace olvo
