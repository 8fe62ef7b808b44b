#pragma once

#include "platform/gpu/BgraImage.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace olvo {

// One face found in a picture. Coordinates are fractions of the picture's
// width and height, origin at the top left, y downwards.
struct DetectedFace {
    // The key points, in the order the model gives them; right and left are
    // the person's own (the right eye is on the picture's left).
    enum KeyPoint { rightEye, leftEye, noseTip, mouthCentre, rightEar, leftEar, keyPointCount };

    QRectF box;
    std::array<QPointF, keyPointCount> keyPoints;
    float score = 0; // 0...1
};

// Finds faces with MediaPipe's face-detection models, converted to ONNX
// (scripts/models) and run by OpenCV's DNN module on the CPU. The model
// scores a fixed grid of anchors; the anchors scoring at least
// scoreThreshold are decoded into boxes, and the boxes that overlap the best
// one by more than overlapThreshold (intersection over union) are merged
// into it, weighted by their scores. detect() may be called from any thread,
// one call at a time (calls from several threads wait for each other).
class FaceDetection {
public:
    enum class Model {
        shortRange, // face_detection_short_range.onnx, 128 × 128: faces within about 2 m
        fullRange,  // face_detection_full_range.onnx, 192 × 192: smaller faces further away
    };

    static constexpr float scoreThreshold = 0.5f;
    static constexpr float overlapThreshold = 0.3f;

    static QString fileName(Model model);
    static int inputSize(Model model);
    // The number of anchors the model scores (896 and 2,304).
    static int anchorCount(Model model);

    // Loads the model from the folders findVisionModel() searches, or from
    // `path`. Throws VisionError: modelMissing when there is no such file,
    // modelUnreadable when OpenCV cannot load it or it does not give the
    // outputs of a face detector of this kind.
    explicit FaceDetection(Model model = Model::shortRange);
    FaceDetection(Model model, const QString& path);
    ~FaceDetection();

    FaceDetection(const FaceDetection&) = delete;
    FaceDetection& operator=(const FaceDetection&) = delete;

    Model model() const { return m_model; }

    // The faces of a BGRA picture (alpha ignored) of any size, best first.
    // The picture is scaled to fit the model's square input whole, centred
    // between grey bars, so that faces keep their shape. Throws VisionError:
    // invalidImage for a view without pixels, a size below 1 × 1 or a
    // stride shorter than a row; inferenceFailed when OpenCV fails.
    std::vector<DetectedFace> detect(ConstImageView bgra);

    // Weighted non-maximum suppression of scored candidates: the best
    // remaining candidate takes every remaining one overlapping it by more
    // than overlapThreshold and becomes their score-weighted mean (keeping
    // its own score). The result is ordered best first.
    static std::vector<DetectedFace> suppressOverlaps(std::vector<DetectedFace> candidates);

private:
    struct Network;

    std::vector<DetectedFace> run(ConstImageView bgra);

    Model m_model;
    std::mutex m_mutex;
    std::unique_ptr<Network> m_network;
};

} // namespace olvo
