/*
 * Finds the mesh points of a face already detected: infer() cuts a square crop around its box,
 * runs the network on it and uses the same crop and scale to take the points back to fractions of
 * the picture. run() checks its arguments and takes the mutex first, as the network and its
 * buffers are reused; the constructor calls infer() directly for a trial run. The outline lists
 * hold indices into the resulting points, which outline() looks up.
 */
#include "platform/vision/FaceMesh.h"

#include "platform/vision/VisionError.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace olvo {

const std::vector<int>& FaceLandmarks::faceOval()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order matters: outline() returns its points in the order of the list.
    static const std::vector<int> points {10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365,
        379, 378, 400, 377, 152, 148, 176, 149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109};
    return points;
}

const std::vector<int>& FaceLandmarks::rightEye()
{
    static const std::vector<int> points {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
    return points;
}

const std::vector<int>& FaceLandmarks::leftEye()
{
    static const std::vector<int> points {263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388,
        466};
    return points;
}

const std::vector<int>& FaceLandmarks::rightEyebrow()
{
    static const std::vector<int> points {70, 63, 105, 66, 107, 55, 65, 52, 53, 46};
    return points;
}

const std::vector<int>& FaceLandmarks::leftEyebrow()
{
    static const std::vector<int> points {300, 293, 334, 296, 336, 285, 295, 282, 283, 276};
    return points;
}

const std::vector<int>& FaceLandmarks::outerLips()
{
    static const std::vector<int> points {61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0,
        37, 39, 40, 185};
    return points;
}

const std::vector<int>& FaceLandmarks::innerLips()
{
    static const std::vector<int> points {78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13,
        82, 81, 80, 191};
    return points;
}

std::vector<QPointF> FaceLandmarks::outline(const std::vector<int>& indices) const
{
    std::vector<QPointF> result;
    result.reserve(indices.size());
    // Indices without a point are skipped, so landmarks not yet filled give an empty outline. The
    // result can be shorter than the list; do not pair the two by position.
    for (const int i : indices)
        if (i >= 0 && std::size_t(i) < points.size())
            result.push_back(points[std::size_t(i)]);
    return result;
}

struct FaceMesh::Network {
    cv::dnn::Net net;
    cv::Mat crop; // BGRA, inputSize × inputSize
    cv::Mat rgb;
    std::vector<cv::Mat> outputs;
};

QRectF FaceMesh::cropFor(const QRectF& faceBox, int pictureWidth, int pictureHeight)
{
    // Worked in pixels, because equal fractions of width and height differ in length. A centred
    // box of 0.1 × 0.2 in 1920 × 1080 is 192 × 216 pixels; the side is 1.5 × 216 = 324 and the
    // corner (798, 378).
    const QPointF centre(faceBox.center().x() * pictureWidth, faceBox.center().y() * pictureHeight);
    const double side = cropScale * std::max(faceBox.width() * pictureWidth, faceBox.height() * pictureHeight);
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

FaceMesh::FaceMesh()
    : FaceMesh(findVisionModel(fileName()))
{
}

FaceMesh::FaceMesh(const QString& path)
    : m_network(std::make_unique<Network>())
{
    m_network->net = vision::loadOnnxNetwork(path);
    const cv::Mat grey(inputSize, inputSize, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    try {
        // A box of 2/3 times the crop factor 1.5 makes the crop exactly the whole grey picture, at
        // scale 1.
        infer({grey.data, grey.cols, grey.rows, std::ptrdiff_t(grey.step)}, QRectF(1 / 6.0, 1 / 6.0, 2 / 3.0, 2 / 3.0));
    } catch (const VisionError& error) {
        throw VisionError(VisionError::Kind::modelUnreadable, path + QStringLiteral(" (") + error.detail() + ')');
    }
}

FaceMesh::~FaceMesh() = default;

FaceLandmarks FaceMesh::run(ConstImageView bgra, const QRectF& faceBox)
{
    vision::checkView(bgra);
    // Written as a negated "greater than" so that NaN is refused as well. It has to come before
    // infer(), which divides by the crop's width.
    if (!(faceBox.width() > 0 && faceBox.height() > 0) || !std::isfinite(faceBox.x()) || !std::isfinite(faceBox.y())
        || !std::isfinite(faceBox.width()) || !std::isfinite(faceBox.height()))
        throw VisionError(VisionError::Kind::invalidImage, QStringLiteral("a face box without area"));
    const std::lock_guard lock(m_mutex);
    return infer(bgra, faceBox);
}

FaceLandmarks FaceMesh::infer(ConstImageView bgra, const QRectF& faceBox)
{
    Network& n = *m_network;
    const QRectF crop = cropFor(faceBox, bgra.width, bgra.height);
    const double scale = inputSize / crop.width();
    try {
        // Picture pixels to crop pixels: scale about the crop's corner.
        const cv::Matx23d toCrop(scale, 0, -crop.x() * scale, 0, scale, -crop.y() * scale);
        // The matrix maps picture to crop, and warpAffine inverts it itself, as WARP_INVERSE_MAP
        // is not given.
        cv::warpAffine(vision::bgraMat(bgra), n.crop, toCrop, cv::Size(inputSize, inputSize), cv::INTER_LINEAR,
            cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
        cv::cvtColor(n.crop, n.rgb, cv::COLOR_BGRA2RGB);
        // This network takes RGB in 0...1, not the detector's -1...1.
        n.net.setInput(cv::dnn::blobFromImage(n.rgb, 1.0 / 255.0));
        n.net.forward(n.outputs, std::vector<cv::String>{"landmarks", "presence"});
    } catch (const cv::Exception& error) {
        throw VisionError(VisionError::Kind::inferenceFailed, vision::openCvDetail(error));
    }
    // Guards the raw reads below, which take 468 × 3 = 1404 floats and one presence value.
    if (n.outputs.size() != 2 || n.outputs[0].type() != CV_32F || n.outputs[1].type() != CV_32F
        || n.outputs[0].total() != std::size_t(pointCount) * 3 || n.outputs[1].total() != 1)
        throw VisionError(VisionError::Kind::inferenceFailed,
            QStringLiteral("the model's outputs are not %1 points and a presence").arg(pointCount));

    FaceLandmarks landmarks;
    // Clipped so that exp() stays finite; a logit of 0 gives 0.5. The points are returned whatever
    // the presence, so comparing it with presenceThreshold is left to the caller.
    const float logit = std::clamp(n.outputs[1].ptr<float>()[0], -100.0f, 100.0f);
    landmarks.presence = 1.0f / (1.0f + std::exp(-logit));
    const float* xyz = n.outputs[0].ptr<float>();
    landmarks.points.reserve(pointCount);
    // Each point has three values in crop pixels, of which the third is not used. In the 324-pixel
    // crop at x = 798, crop pixel 96 is 162 picture pixels in, and (798 + 162) / 1920 = 0.5.
    // Points may lie outside 0...1 when the crop passes the picture's edge.
    for (int i = 0; i < pointCount; ++i)
        landmarks.points.emplace_back((crop.x() + xyz[3 * i] / scale) / bgra.width,
                                      (crop.y() + xyz[3 * i + 1] / scale) / bgra.height);
    return landmarks;
}

} // namespace olvo
