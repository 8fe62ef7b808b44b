/*
 * Turns a picture into a list of faces: run() letterboxes it into the network's square input,
 * decodes the anchors whose scores reach the threshold and hands these candidates to
 * suppressOverlaps(). detect() checks the view and takes the mutex before run(), because the
 * network and its buffers are reused from call to call. The anchor centres are laid out once, in
 * the constructor, in the order of the model's rows, so that row i of both outputs belongs to
 * anchor i.
 */
#include "platform/vision/FaceDetection.h"

#include "platform/vision/VisionError.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// The grids of anchors: each cell of a grid with this stride (input pixels
// a cell) holds this many anchors, all centred in the cell, of the same
// unit size; the model's rows follow the grids in this order, cells row by
// row, anchors of a cell together.
struct AnchorGrid {
    int stride;
    int perCell;
};

std::vector<AnchorGrid> anchorGrids(FaceDetection::Model model)
{
    if (model == FaceDetection::Model::fullRange)
        return {{4, 1}};
    return {{8, 2}, {16, 6}};
}

// A row is the box (centre x, centre y, width, height), then an x, y pair for each key point: 4 +
// 2 × 6 = 16 values.
constexpr int valuesPerAnchor = 4 + 2 * DetectedFace::keyPointCount;

float intersectionOverUnion(const QRectF& a, const QRectF& b)
{
    // Boxes that do not meet give an invalid intersection, counted as 0. Two 2 × 2 boxes shifted
    // by 1 share 2 of 6 units, 0.33, just enough to merge at a threshold of 0.3.
    const QRectF common = a.intersected(b);
    const double inter = common.isValid() ? common.width() * common.height() : 0.0;
    const double united = a.width() * a.height() + b.width() * b.height() - inter;
    return united > 0 ? float(inter / united) : 0.0f;
}

float sigmoid(float logit)
{
    // Clipped as the model's own pipeline clips it; keeps exp() finite.
    return 1.0f / (1.0f + std::exp(-std::clamp(logit, -100.0f, 100.0f)));
}

} // namespace

// Working state kept between runs so that buffers of unchanged size are not allocated again.
// Whoever touches it after construction must hold m_mutex.
struct FaceDetection::Network {
    cv::dnn::Net net;
    std::vector<cv::Point2f> anchors; // centres, fractions of the input
    cv::Mat square;                    // the picture letterboxed into the input, BGRA
    cv::Mat rgb;
    std::vector<cv::Mat> outputs;
};

QString FaceDetection::fileName(Model model)
{
    return model == Model::fullRange ? QStringLiteral("face_detection_full_range.onnx")
                                     : QStringLiteral("face_detection_short_range.onnx");
}

int FaceDetection::inputSize(Model model)
{
    return model == Model::fullRange ? 192 : 128;
}

int FaceDetection::anchorCount(Model model)
{
    int count = 0;
    // The short-range grids give 16 × 16 × 2 + 8 × 8 × 6 = 896 anchors, the full-range grid 48 ×
    // 48 × 1 = 2304.
    for (const AnchorGrid& grid : anchorGrids(model)) {
        const int cells = inputSize(model) / grid.stride;
        count += cells * cells * grid.perCell;
    }
    return count;
}

FaceDetection::FaceDetection(Model model)
    : FaceDetection(model, findVisionModel(fileName(model)))
{
}

FaceDetection::FaceDetection(Model model, const QString& path)
    : m_model(model)
    , m_network(std::make_unique<Network>())
{
    m_network->net = vision::loadOnnxNetwork(path);
    const int size = inputSize(model);
    // The anchors must be complete before the trial run below, which checks the outputs' sizes
    // against their number. The loops nest in the order of the model's rows; the first centre of a
    // 16-cell grid is 0.5 / 16 = 0.03125.
    for (const AnchorGrid& grid : anchorGrids(model)) {
        const int cells = size / grid.stride;
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x)
                for (int i = 0; i < grid.perCell; ++i)
                    m_network->anchors.emplace_back((x + 0.5f) / float(cells), (y + 0.5f) / float(cells));
    }
    // One run on a grey picture proves that the file is a detector of this
    // kind and does the network's first-run set-up now rather than on a frame.
    const cv::Mat grey(size, size, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    // A failure of the trial is reported as an unreadable model, with its path, since the picture
    // itself is known to be good.
    try {
        run({grey.data, grey.cols, grey.rows, std::ptrdiff_t(grey.step)});
    } catch (const VisionError& error) {
        throw VisionError(VisionError::Kind::modelUnreadable, path + QStringLiteral(" (") + error.detail() + ')');
    }
}

// Defined here, where Network is complete, as unique_ptr needs to delete it.
FaceDetection::~FaceDetection() = default;

std::vector<DetectedFace> FaceDetection::detect(ConstImageView bgra)
{
    // Checked before locking, so a bad view throws without waiting for another thread's run.
    vision::checkView(bgra);
    const std::lock_guard lock(m_mutex);
    return run(bgra);
}

std::vector<DetectedFace> FaceDetection::run(ConstImageView bgra)
{
    Network& n = *m_network;
    const int size = inputSize(m_model);
    const cv::Mat frame = vision::bgraMat(bgra);
    // Letterbox: the whole picture, its aspect kept, centred in the square.
    const double scale = std::min(double(size) / frame.cols, double(size) / frame.rows);
    // A 1280 × 720 picture in a 128 input has scale 0.1 and becomes 128 × 72, with left 0 and top
    // 28. The lower clamp keeps a very long, thin picture at least one pixel thick.
    const int width = std::clamp(int(std::lround(frame.cols * scale)), 1, size);
    const int height = std::clamp(int(std::lround(frame.rows * scale)), 1, size);
    const int left = (size - width) / 2;
    const int top = (size - height) / 2;
    std::vector<DetectedFace> candidates;
    try {
        n.square.create(size, size, CV_8UC4);
        // Repainted on every run, or the bars would still show parts of the previous picture.
        n.square.setTo(cv::Scalar(128, 128, 128, 255));
        // A view into the square, not a copy: both branches below find it at the right size and
        // write straight into the network's input picture.
        cv::Mat inside = n.square(cv::Rect(left, top, width, height));
        if (frame.cols == width && frame.rows == height)
            frame.copyTo(inside);
        else
            cv::resize(frame, inside, inside.size(), 0, 0, cv::INTER_AREA);
        cv::cvtColor(n.square, n.rgb, cv::COLOR_BGRA2RGB);
        // RGB scaled to -1...1.
        n.net.setInput(cv::dnn::blobFromImage(n.rgb, 1.0 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5)));
        // The order of the names fixes the order of the outputs: boxes first, scores second.
        n.net.forward(n.outputs, std::vector<cv::String>{"regressors", "scores"});
    } catch (const cv::Exception& error) {
        throw VisionError(VisionError::Kind::inferenceFailed, vision::openCvDetail(error));
    }
    const std::size_t anchors = n.anchors.size();
    // This must pass before the raw pointers below are read, since their indices rely on these
    // sizes and on float values.
    if (n.outputs.size() != 2 || n.outputs[0].type() != CV_32F || n.outputs[1].type() != CV_32F
        || n.outputs[0].total() != anchors * valuesPerAnchor || n.outputs[1].total() != anchors)
        throw VisionError(VisionError::Kind::inferenceFailed,
            QStringLiteral("the model's outputs are not %1 scored anchors").arg(anchors));

    const float* regressors = n.outputs[0].ptr<float>();
    const float* scores = n.outputs[1].ptr<float>();
    // From the model's square back to fractions of the picture.
    const auto toPicture = [&](float x, float y) {
        // With top 28 and height 72, y = 0.5 gives (64 - 28) / 72 = 0.5. A point in a grey bar
        // falls outside 0...1 and is not clipped.
        return QPointF((x * size - left) / width, (y * size - top) / height);
    };
    for (std::size_t i = 0; i < anchors; ++i) {
        const float score = sigmoid(scores[i]);
        if (score < scoreThreshold)
            continue;
        const float* r = regressors + i * valuesPerAnchor;
        const cv::Point2f anchor = n.anchors[i];
        DetectedFace face;
        face.score = score;
        // The offsets are in input pixels from the anchor's centre, hence the division by size.
        // Width and height are lengths, so they need no bar offset: 36 pixels of a 72-pixel-high
        // picture are 0.5.
        const QPointF centre = toPicture(anchor.x + r[0] / size, anchor.y + r[1] / size);
        const double w = double(r[2]) / width;
        const double h = double(r[3]) / height;
        face.box = QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
        for (int k = 0; k < DetectedFace::keyPointCount; ++k)
            face.keyPoints[k] = toPicture(anchor.x + r[4 + 2 * k] / size, anchor.y + r[5 + 2 * k] / size);
        candidates.push_back(face);
    }
    return suppressOverlaps(std::move(candidates));
}

std::vector<DetectedFace> FaceDetection::suppressOverlaps(std::vector<DetectedFace> candidates)
{
    // Stable, so candidates of equal score keep their order and the result is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const DetectedFace& a, const DetectedFace& b) { return a.score > b.score; });
    std::vector<DetectedFace> faces;
    std::vector<bool> taken(candidates.size(), false);
    for (std::size_t best = 0; best < candidates.size(); ++best) {
        if (taken[best])
            continue;
        const QRectF bestBox = candidates[best].box;
        double weight = 0, x = 0, y = 0, w = 0, h = 0;
        std::array<QPointF, DetectedFace::keyPointCount> points {};
        // Starts at the best itself, which overlaps itself fully and so joins its own mean. The
        // others are measured against its original box, not the growing mean, so a group cannot
        // drift along a chain of boxes.
        for (std::size_t i = best; i < candidates.size(); ++i) {
            if (taken[i] || intersectionOverUnion(bestBox, candidates[i].box) <= overlapThreshold)
                continue;
            taken[i] = true;
            const DetectedFace& c = candidates[i];
            // Scores 0.9 and 0.6 with centres at 0.50 and 0.55 give (0.45 + 0.33) / 1.5 = 0.52,
            // nearer the surer one.
            const double s = c.score;
            weight += s;
            x += s * c.box.center().x();
            y += s * c.box.center().y();
            w += s * c.box.width();
            h += s * c.box.height();
            for (int k = 0; k < DetectedFace::keyPointCount; ++k)
                points[k] += s * c.keyPoints[k];
        }
        DetectedFace merged;
        merged.score = candidates[best].score;
        if (weight <= 0) { // a candidate without area overlaps nothing, itself included
            merged = candidates[best];
            taken[best] = true;
        } else {
            merged.box = QRectF(x / weight - w / weight / 2, y / weight - h / weight / 2, w / weight, h / weight);
            for (int k = 0; k < DetectedFace::keyPointCount; ++k)
                merged.keyPoints[k] = points[k] / weight;
        }
        faces.push_back(merged);
    }
    return faces;
}

} // namespace olvo
