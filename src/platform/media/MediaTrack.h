#pragma once

#include "platform/media/MediaTimeRange.h"

#include <QSize>
#include <QString>

#include <array>
#include <cstdint>

namespace olvo {

enum class MediaType {
    video,
    audio,
};

// A 2-D affine transform in the layout media files store it:
// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    // From the 3×3 display matrix of a video stream (row-major, 16.16 fixed
    // point for a, b, c, d, tx, ty, as a QuickTime track header holds it).
    static AffineTransform fromDisplayMatrix(const std::array<int32_t, 9>& matrix);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // Whether the picture shows turned by an odd number of quarter turns
    // (its width shows as the height): the rotation angle rounded to the
    // nearest quarter turn, halves away from zero.
    bool turnsSideways() const;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// One track of a media file, as probed.
struct MediaTrack {
    // 1-based; unique within the asset.
    int32_t trackID = 0;
    MediaType mediaType = MediaType::video;
    // Where the track's media lies on the asset's timeline, which starts at 0
    // with the earliest track.
    MediaTimeRange timeRange;
    QString codecName;

    // Video only: the picture's size as it shows, before it is turned (the
    // stored width times the sample aspect ratio by the stored height;
    // decoded frames have this size), the transform that shows the picture
    // upright (rotation and mirroring from the display matrix; the decoded
    // frames do not have it applied), and the average frame rate (0 when the
    // file does not say).
    QSize naturalSize;
    AffineTransform preferredTransform;
    double nominalFrameRate = 0;

    // Audio only.
    int sampleRate = 0;
    int channelCount = 0;
};

} // namespace olvo
