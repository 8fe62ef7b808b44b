#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace olvo {

class FaceDetection;
class FaceMesh;

// A face the beauty effect treats: where it is and, when the face mesh found
// it, the outlines the masks follow. Coordinates are fractions of the frame
// (0…1 on both axes, origin at the top left, y downwards), so a face found on
// the scaled-down detection picture holds for the whole frame.
struct BeautyFace {
    QRectF bounds;
    // The inner lips' bounding box, at least 4 % of the face's height tall;
    // none without a usable inner-lips outline (fewer than 3 points).
    std::optional<QRectF> mouth;
    // Outlines of the face mesh; all empty when there is no mesh.
    std::vector<QPointF> oval;
    std::vector<QPointF> rightEye;
    std::vector<QPointF> leftEye;
    std::vector<QPointF> rightEyebrow;
    std::vector<QPointF> leftEyebrow;
    std::vector<QPointF> innerLips;

    bool hasMesh() const { return oval.size() >= 3; }

    // The mouth box of an inner-lips outline within a face box: the points'
    // bounding box, its height at least 4 % of the face's. None for fewer
    // than 3 points.
    static std::optional<QRectF> mouthBox(const QRectF& bounds, const std::vector<QPointF>& innerLips);
};

// At most this many faces are treated in one frame.
inline constexpr int maxBeautyFaces = 4;

// The faces of a picture: the detector's faces, best first, each with the
// outlines of its mesh when the mesh model is sure it sees a face there.
// Throws VisionError when a model fails.
std::vector<BeautyFace> findBeautyFaces(const QImage& picture, FaceDetection& detection, FaceMesh& mesh);

} // namespace olvo
