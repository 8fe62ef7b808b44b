#pragma once

// Frames, instructions and pixel checks for the GPU compositor's tests.

#include "engine/GpuCompositor.h"
#include "engine/OlvoInstruction.h"
#include "platform/media/VideoFrame.h"

#include <QColor>
#include <QSize>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace olvo::test {

// An 8-bit colour, red, green, blue, alpha.
struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline const Rgba red{255, 0, 0};
inline const Rgba blue{0, 0, 255};
inline const Rgba black{0, 0, 0};

std::ostream& operator<<(std::ostream& out, const Rgba& colour);

// A frame of one colour.
VideoFrame solidFrame(QSize size, Rgba colour);
// A frame whose four quadrants have the given colours: top left, top right,
// bottom left, bottom right.
VideoFrame quadrantFrame(QSize size, const std::array<Rgba, 4>& colours);
// A frame whose left half has one colour and right half another.
VideoFrame halvesFrame(QSize size, Rgba left, Rgba right);
// A frame of a BGRA image's pixels.
VideoFrame frameOfImage(const ConstImageView& image);

Rgba pixelAt(const VideoFrame& frame, int x, int y);

// Whether every channel is within `tolerance`.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2);

// A layer on `trackID` showing `clip`.
LayerDescriptor layerOf(int32_t trackID, const VideoClip& clip = {}, SourceOrientation orientation = {});

// An instruction for the segment [start, start + duration) seconds.
std::shared_ptr<const OlvoInstruction> instructionOf(OlvoInstruction::Content content, double start = 0,
                                                     double duration = 10);

// Renders one frame of `instruction` at `time` seconds.
VideoFrame renderFrame(GpuCompositor& compositor, const VideoCompositionInstruction& instruction, QSize size,
                       std::map<int32_t, VideoFrame> sources, double time = 1);

// The rows and columns in which some pixel passes `test`: left, top, right,
// bottom (inclusive), or all −1 when none does.
template <typename Test>
std::array<int, 4> extentWhere(const VideoFrame& frame, Test test)
{
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (!test(pixelAt(frame, x, y)))
                continue;
            box[0] = box[0] < 0 ? x : std::min(box[0], x);
            box[1] = box[1] < 0 ? y : box[1];
            box[2] = std::max(box[2], x);
            box[3] = y;
        }
    }
    return box;
}

} // namespace olvo::test
