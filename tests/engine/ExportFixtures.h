#pragma once

// Media, projects and read-back helpers for the exporter's and the playback
// controller's tests.

#include "document/Project.h"
#include "engine/AssetLibrary.h"
#include "platform/media/VideoFrame.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace olvo::test {

// Clips of flat colours (red and blue 128 × 224, a green 64 × 64 square for
// the overlay), a busy picture full of noise and a 440 Hz tone, registered
// in a library.
struct ExportMedia {
    QString red;
    QString blue;
    QString green;
    QString busy;
    QString music;

    static ExportMedia make(AssetLibrary& library);
    bool isValid() const;

    // 128 × 224 at 30 frames per second, 2 s: red [0, 1) and blue [1, 2)
    // with a 0.4 s dissolve between them, the green square over [0.2, 1.2)
    // at a quarter of the frame's height with its centre at (64, 56), a
    // white text over [1.4, 2.0) in the middle and the tone under all of it.
    Project generatedProject() const;
    // 128 × 224 at 30 frames per second, 2 s of the busy picture.
    Project busyProject() const;
};

struct ProbedStream {
    QString codec;
    QString profile;
    QString pixelFormat;
    QSize size;
    QString frameRate; // "30/1"
    int64_t frames = 0;
    double duration = 0;
    int64_t bitRate = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct ProbedFile {
    std::vector<ProbedStream> video;
    std::vector<ProbedStream> audio;
    int streamCount = 0;
    double duration = 0;
    QStringList tags; // the container's tags other than the muxer's own
};

// What ffprobe says of a file; the test fails when it cannot read it.
ProbedFile probe(const QString& path);

// Pixels within `area` whose three channels are all above 200.
int brightPixels(const VideoFrame& frame, const QRect& area);
// The mean absolute difference of the colour channels of two frames of one size.
double meanDifference(const VideoFrame& a, const VideoFrame& b);

} // namespace olvo::test
