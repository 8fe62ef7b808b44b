#pragma once

#include "platform/gpu/BgraImage.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace olvo {

// The 468 points of a face, as fractions of the picture's width and height
// (origin at the top left, y downwards), in the model's fixed order.
struct FaceLandmarks {
    std::vector<QPointF> points;
    float presence = 0; // 0...1: how sure the model is that the crop holds a face

    // Points of the model's topology that outline parts of the face.
    static const std::vector<int>& faceOval();
    static const std::vector<int>& rightEye();   // the person's right
    static const std::vector<int>& leftEye();
    static const std::vector<int>& rightEyebrow();
    static const std::vector<int>& leftEyebrow();
    static const std::vector<int>& outerLips();
    static const std::vector<int>& innerLips();

    // The points of one of the outlines above.
    std::vector<QPointF> outline(const std::vector<int>& indices) const;
};

// The 468-point face mesh of MediaPipe's face-landmark model, converted to
// ONNX (scripts/models) and run by OpenCV's DNN module on the CPU, on a
// square crop around a face a detector found. run() may be called from any
// thread, one call at a time.
class FaceMesh {
public:
    static constexpr int pointCount = 468;
    static constexpr int inputSize = 192;
    // The crop is this many times the larger side of the face's box.
    static constexpr double cropScale = 1.5;
    // A face whose presence is below this is not taken.
    static constexpr float presenceThreshold = 0.5f;

    static QString fileName() { return QStringLiteral("face_landmark.onnx"); }

    // The square crop, in the picture's pixels, that the model sees for a
    // face box given in fractions of a picture of this size.
    static QRectF cropFor(const QRectF& faceBox, int pictureWidth, int pictureHeight);

    // Loads the model from the folders findVisionModel() searches, or from
    // `path`. Throws VisionError as FaceDetection does.
    FaceMesh();
    explicit FaceMesh(const QString& path);
    ~FaceMesh();

    FaceMesh(const FaceMesh&) = delete;
    FaceMesh& operator=(const FaceMesh&) = delete;

    // The mesh of the face in `faceBox` (fractions of the picture) of a BGRA
    // picture; the crop may reach past the picture's edges, which count as
    // black. Throws VisionError: invalidImage for a bad view or a box
    // without area; inferenceFailed when OpenCV fails.
    FaceLandmarks run(ConstImageView bgra, const QRectF& faceBox);

private:
    struct Network;

    FaceLandmarks infer(ConstImageView bgra, const QRectF& faceBox);

    std::mutex m_mutex;
    std::unique_ptr<Network> m_network;
};

} // namespace olvo
