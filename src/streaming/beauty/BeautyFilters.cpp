#include "streaming/beauty/BeautyFilters.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace olvo::beauty {

namespace {

constexpr int subpixelBits = 4; // polygon corners at 1/16 pixel

cv::Rect frameRect(QSize frame)
{
    return {0, 0, frame.width(), frame.height()};
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The faces whose numbers can be drawn: finite, and not absurdly far off the
// frame (a face box is a fraction of it).
std::vector<BeautyFace> drawableFaces(const std::vector<BeautyFace>& faces)
{
    const auto sane = [](QPointF p) { return isFinite(p) && std::abs(p.x()) < 8 && std::abs(p.y()) < 8; };
    const auto saneAll = [&](const std::vector<QPointF>& points) {
        return std::all_of(points.begin(), points.end(), sane);
    };
    std::vector<BeautyFace> result;
    for (const BeautyFace& face : faces) {
        if (!sane(face.bounds.topLeft()) || !sane(face.bounds.bottomRight())
            || (face.mouth && (!sane(face.mouth->topLeft()) || !sane(face.mouth->bottomRight())))
            || !saneAll(face.oval) || !saneAll(face.rightEye) || !saneAll(face.leftEye)
            || !saneAll(face.rightEyebrow) || !saneAll(face.leftEyebrow) || !saneAll(face.innerLips))
            continue;
        result.push_back(face);
    }
    return result;
}

cv::Rect pixelRect(const QRectF& r, QSize frame)
{
    const int left = int(std::floor(r.left() * frame.width()));
    const int top = int(std::floor(r.top() * frame.height()));
    const int right = int(std::ceil(r.right() * frame.width()));
    const int bottom = int(std::ceil(r.bottom() * frame.height()));
    return cv::Rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// The part of the frame the faces' masks can reach, grown by `margin` pixels.
cv::Rect facesArea(const std::vector<BeautyFace>& faces, QSize frame, int margin)
{
    cv::Rect area;
    for (const BeautyFace& face : faces) {
        // The mesh's oval may reach past the detector's box a little (the
        // forehead above it), and its feathered edge a little further.
        const QRectF grown = face.bounds.adjusted(-0.4 * face.bounds.width(), -0.4 * face.bounds.height(),
                                                  0.4 * face.bounds.width(), 0.4 * face.bounds.height());
        cv::Rect r = pixelRect(grown, frame);
        if (face.mouth)
            r |= pixelRect(*face.mouth, frame);
        area = area.empty() ? r : (area | r);
    }
    if (area.empty())
        return {};
    area -= cv::Point(margin, margin);
    area += cv::Size(2 * margin, 2 * margin);
    return area & frameRect(frame);
}

std::vector<cv::Point> polygon(const std::vector<QPointF>& points, QSize frame, cv::Point origin, double grow = 1.0)
{
    QPointF centre;
    for (const QPointF& p : points)
        centre += p;
    centre /= double(std::max<std::size_t>(1, points.size()));
    std::vector<cv::Point> result;
    result.reserve(points.size());
    const double one = 1 << subpixelBits;
    for (const QPointF& p : points) {
        const QPointF q = centre + (p - centre) * grow;
        result.emplace_back(int(std::lround((q.x() * frame.width() - origin.x) * one)),
                            int(std::lround((q.y() * frame.height() - origin.y) * one)));
    }
    return result;
}

void fill(cv::Mat& mask8, const std::vector<cv::Point>& points, double value)
{
    if (points.size() < 3)
        return;
    const std::vector<std::vector<cv::Point>> polygons {points};
    cv::fillPoly(mask8, polygons, cv::Scalar(value), cv::LINE_AA, subpixelBits);
}

// Working buffers of one thread, kept from frame to frame at the frame's
// size (views of the faces' area are used), so that no frame pays for fresh
// memory.
struct Scratch {
    QSize frame;
    cv::Mat skin, mouth, layer, holes, blurred, fine;

    cv::Mat view(cv::Mat& buffer, int type, cv::Size size)
    {
        if (buffer.type() != type || buffer.cols < frame.width() || buffer.rows < frame.height())
            buffer.create(frame.height(), frame.width(), type);
        return buffer(cv::Rect(cv::Point(), size));
    }
};

Scratch& scratchFor(QSize frame)
{
    thread_local Scratch scratch;
    scratch.frame = scratch.frame.expandedTo(frame);
    return scratch;
}

// The soft ellipse filling `rect` (pixels of the frame) inset by `inset` of
// its size on every side: 255 out to 70 % of its radius, 0 at its edge,
// combined into `mask` (8-bit, over `area`) by the larger value.
void addEllipse(cv::Mat& mask, cv::Rect2d rect, double inset, cv::Rect area)
{
    const double w = rect.width * (1 - 2 * inset);
    const double h = rect.height * (1 - 2 * inset);
    const double radius = std::max(w, h) / 2;
    if (radius <= 1 || w <= 0 || h <= 0)
        return;
    const double cx = rect.x + rect.width / 2 - area.x;
    const double cy = rect.y + rect.height / 2 - area.y;
    const int y0 = std::max(0, int(std::floor(cy - h / 2))), y1 = std::min(mask.rows, int(std::ceil(cy + h / 2)) + 1);
    const int x0 = std::max(0, int(std::floor(cx - w / 2))), x1 = std::min(mask.cols, int(std::ceil(cx + w / 2)) + 1);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        for (int x = x0; x < x1; ++x) {
            // Pixel centres; the distance in units of the ellipse's radii.
            const double dx = (x + 0.5 - cx) / (w / 2), dy = (y + 0.5 - cy) / (h / 2);
            const double u = std::sqrt(dx * dx + dy * dy);
            const auto value = std::uint8_t(std::lround(255 * std::clamp((1 - u) / 0.3, 0.0, 1.0)));
            row[x] = std::max(row[x], value);
        }
    }
}

cv::Rect2d framePixels(const QRectF& r, QSize frame)
{
    return {r.x() * frame.width(), r.y() * frame.height(), r.width() * frame.width(), r.height() * frame.height()};
}

// The skin mask over `area` of the frame, 255 standing for the full level.
void skinMaskOver(cv::Mat& mask, Scratch& scratch, const std::vector<BeautyFace>& faces, QSize frame, cv::Rect area)
{
    mask.setTo(0);
    for (const BeautyFace& face : faces) {
        if (!face.hasMesh()) {
            addEllipse(mask, framePixels(face.bounds, frame), 0.08, area);
            continue;
        }
        const cv::Point origin = area.tl();
        const double faceHeight = face.bounds.height() * frame.height();
        cv::Mat oval = scratch.view(scratch.layer, CV_8U, area.size());
        oval.setTo(0);
        fill(oval, polygon(face.oval, frame, origin), 255);
        const double feather = std::max(1.0, 0.03 * faceHeight);
        // Isolated: the buffers hold older frames' masks beyond the view.
        cv::GaussianBlur(oval, oval, cv::Size(), feather, feather, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED);
        // Eyes and brows stay sharp: cut out a little larger than outlined,
        // with a narrower fade than the oval's so that the holes stay open.
        cv::Mat holes = scratch.view(scratch.holes, CV_8U, area.size());
        holes.setTo(255);
        for (const auto* eye : {&face.rightEye, &face.leftEye})
            fill(holes, polygon(*eye, frame, origin, 1.8), 0);
        for (const auto* brow : {&face.rightEyebrow, &face.leftEyebrow})
            fill(holes, polygon(*brow, frame, origin, 1.3), 0);
        const double holeFeather = std::max(1.0, 0.008 * faceHeight);
        cv::GaussianBlur(holes, holes, cv::Size(), holeFeather, holeFeather,
            cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
        cv::multiply(oval, holes, oval, 1 / 255.0);
        cv::max(mask, oval, mask);
    }
}

void mouthMaskOver(cv::Mat& mask, const std::vector<BeautyFace>& faces, QSize frame, cv::Rect area)
{
    mask.setTo(0);
    for (const BeautyFace& face : faces) {
        if (face.innerLips.size() >= 3)
            fill(mask, polygon(face.innerLips, frame, area.tl()), 255); // the polygons' union is their maximum
        else if (face.mouth)
            addEllipse(mask, framePixels(*face.mouth, frame), -0.1, area);
    }
}

bool anyAbove(const cv::Mat& mask, double value)
{
    double max = 0;
    cv::minMaxLoc(mask, nullptr, &max);
    return max > value;
}

QImage fullFrameMask(const cv::Mat& mask, double level, cv::Rect area, QSize frame)
{
    if (mask.empty() || !anyAbove(mask, 0))
        return {};
    QImage image(frame, QImage::Format_Grayscale8);
    image.fill(0);
    cv::Mat whole(frame.height(), frame.width(), CV_8U, image.bits(), std::size_t(image.bytesPerLine()));
    mask.convertTo(whole(area), CV_8U, level);
    return image;
}

// The filter chain's constants for one pair of strengths.
struct Chain {
    // Smoothing
    float skinLevel = 0;  // the skin mask's full value
    float noise = 0;      // noise level of the noise reduction
    float sharpness = 0.4f;
    float blurShare = 0;  // of the blurred picture in the mix
    // Whitening: saturation, brightness and blue gain of the whitened picture.
    float saturation = 1, lift = 0, blue = 1;
};

inline float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// One pixel through the chain. x, fine and blurred are B, G, R in 0…1;
// skin and mouth the masks' values in 0…1.
inline void chainPixel(const Chain& c, float x[3], const float fine[3], const float blurred[3], float skin,
                       float mouth)
{
    if (skin > 0) {
        for (int i = 0; i < 3; ++i) {
            // Noise reduction: differences from the finest blur below the noise
            // level are taken away; larger ones (edges) are sharpened by the
            // sharpness times their part above it.
            const float difference = fine[i] - x[i];
            const float small = std::clamp(difference, -c.noise, c.noise);
            const float denoised = x[i] + small - c.sharpness * (difference - small);
            const float mixed = blurred[i] * c.blurShare + denoised * (1 - c.blurShare);
            x[i] += (mixed - x[i]) * skin;
        }
    }
    if (mouth > 0) {
        // Bright-teeth mask: 6·luma − 2.7, clamped, inside the mouth.
        const float luma = 0.114f * x[0] + 0.587f * x[1] + 0.299f * x[2];
        const float bright = clamp01(6 * luma - 2.7f) * mouth;
        if (bright > 0) {
            // Saturation towards the luma (Rec. 709 weights), brightness, blue.
            const float grey = 0.0721f * x[0] + 0.7154f * x[1] + 0.2125f * x[2];
            for (int i = 0; i < 3; ++i) {
                float whitened = grey + (x[i] - grey) * c.saturation + c.lift;
                if (i == 0)
                    whitened *= c.blue;
                x[i] += (whitened - x[i]) * bright;
            }
        }
    }
}

} // namespace

double skinMaskLevel(double smoothing)
{
    return std::min(1.0, 0.65 * smoothing + 0.35);
}

double smoothingSigma(double smoothing, int frameHeight)
{
    return (6 * smoothing + 2) * frameHeight / 1080.0;
}

QImage skinMask(const std::vector<BeautyFace>& given, QSize frame, double level)
{
    const std::vector<BeautyFace> faces = drawableFaces(given);
    const cv::Rect area = facesArea(faces, frame, 0);
    if (area.empty())
        return {};
    Scratch& scratch = scratchFor(frame);
    cv::Mat mask = scratch.view(scratch.skin, CV_8U, area.size());
    skinMaskOver(mask, scratch, faces, frame, area);
    return fullFrameMask(mask, level, area, frame);
}

QImage mouthMask(const std::vector<BeautyFace>& given, QSize frame)
{
    const std::vector<BeautyFace> faces = drawableFaces(given);
    const cv::Rect area = facesArea(faces, frame, 0);
    if (area.empty())
        return {};
    Scratch& scratch = scratchFor(frame);
    cv::Mat mask = scratch.view(scratch.mouth, CV_8U, area.size());
    mouthMaskOver(mask, faces, frame, area);
    return fullFrameMask(mask, 1.0, area, frame);
}

QImage applyBeautyFilters(const QImage& frame, const std::vector<BeautyFace>& given, const BeautySettings& settings)
{
    const std::vector<BeautyFace> faces = drawableFaces(given);
    const bool smoothing = BeautySettings::isOn(settings.smoothing);
    const bool whitening = BeautySettings::isOn(settings.teethWhitening);
    if ((!smoothing && !whitening) || faces.empty() || frame.isNull())
        return frame;
    const QSize size = frame.size();
    const double s = std::min(settings.smoothing, 1.0);
    const double t = std::min(settings.teethWhitening, 1.0);
    const double sigma = smoothingSigma(s, size.height());
    const cv::Rect area = facesArea(faces, size, smoothing ? int(std::ceil(3 * sigma)) + 2 : 0);
    if (area.empty())
        return frame;

    Scratch& scratch = scratchFor(size);
    cv::Mat skin, mouth;
    if (smoothing) {
        skin = scratch.view(scratch.skin, CV_8U, area.size());
        skinMaskOver(skin, scratch, faces, size, area);
        if (!anyAbove(skin, 0))
            skin = cv::Mat();
    }
    if (whitening) {
        mouth = scratch.view(scratch.mouth, CV_8U, area.size());
        mouthMaskOver(mouth, faces, size, area);
        if (!anyAbove(mouth, 0))
            mouth = cv::Mat();
    }
    if (skin.empty() && mouth.empty())
        return frame;

    QImage out = frame.format() == QImage::Format_ARGB32 || frame.format() == QImage::Format_RGB32
        ? frame.copy()
        : frame.convertToFormat(QImage::Format_ARGB32);
    const cv::Mat whole(size.height(), size.width(), CV_8UC4, out.bits(), std::size_t(out.bytesPerLine()));
    cv::Mat region = whole(area);

    Chain chain;
    cv::Mat blurred, fine;
    if (!skin.empty()) {
        chain.skinLevel = float(skinMaskLevel(s));
        chain.noise = float(0.08 * s + 0.02);
        chain.blurShare = float(0.35 * s);
        // The blurs read past the area into the rest of the frame, and repeat
        // the frame's edge pixels beyond it.
        blurred = scratch.view(scratch.blurred, CV_8UC4, area.size());
        cv::GaussianBlur(region, blurred, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
        const double fineSigma = std::max(0.5, size.height() / 1080.0);
        fine = scratch.view(scratch.fine, CV_8UC4, area.size());
        cv::GaussianBlur(region, fine, cv::Size(), fineSigma, fineSigma, cv::BORDER_REPLICATE);
    }
    if (!mouth.empty()) {
        chain.saturation = float(1 - 0.7 * t);
        chain.lift = float(0.06 * t);
        chain.blue = float(1 + 0.12 * t);
    }

    // Only the pixels some mask reaches are written; the rest keep their bytes.
    constexpr float byte = 1 / 255.0f;
    for (int y = 0; y < area.height; ++y) {
        std::uint8_t* px = region.ptr<std::uint8_t>(y);
        const std::uint8_t* skinRow = skin.empty() ? nullptr : skin.ptr<std::uint8_t>(y);
        const std::uint8_t* mouthRow = mouth.empty() ? nullptr : mouth.ptr<std::uint8_t>(y);
        const std::uint8_t* blurRow = blurred.empty() ? nullptr : blurred.ptr<std::uint8_t>(y);
        const std::uint8_t* fineRow = fine.empty() ? nullptr : fine.ptr<std::uint8_t>(y);
        for (int x = 0; x < area.width; ++x, px += 4) {
            const float skinValue = skinRow ? skinRow[x] * byte * chain.skinLevel : 0.0f;
            const float mouthValue = mouthRow ? mouthRow[x] * byte : 0.0f;
            if (skinValue <= 0 && mouthValue <= 0)
                continue;
            float value[3], fineValue[3] {}, blurValue[3] {};
            for (int i = 0; i < 3; ++i) {
                value[i] = px[i] * byte;
                if (skinValue > 0) {
                    fineValue[i] = fineRow[4 * x + i] * byte;
                    blurValue[i] = blurRow[4 * x + i] * byte;
                }
            }
            chainPixel(chain, value, fineValue, blurValue, skinValue, mouthValue);
            for (int i = 0; i < 3; ++i)
                px[i] = std::uint8_t(clamp01(value[i]) * 255 + 0.5f);
        }
    }
    return out;
}

} // namespace olvo::beauty
