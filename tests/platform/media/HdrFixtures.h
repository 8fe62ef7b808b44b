#pragma once

// HDR video made for the tests from a known SDR picture: the picture's
// light is carried back through the tone map's roll-off of its luminance
// (the one part of the conversion a test cannot state in closed form), or
// graded as SDR material is, then put into BT.2020
// and PQ or HLG signals with the standards' own formulas, 10-bit 4:2:0 HEVC.
// A correct conversion shows the SDR picture again.

#include "platform/media/VideoFrame.h"

#include <QString>

#include <vector>

namespace olvo::test {

// The SDR picture: a grid of flat patches (greys, colour bars at 75 % and
// 100 %, skin tones, everyday colours and a spread of others), 10 × 6
// patches of 32 × 32 pixels.
struct HdrPatch {
    int r = 0;
    int g = 0;
    int b = 0;
};
constexpr int hdrPatchSide = 32;
constexpr int hdrPatchColumns = 10;
constexpr int hdrPatchRows = 6;
const std::vector<HdrPatch>& hdrPatches(); // row by row

struct HdrVideo {
    enum class Transfer { pq, hlg, sdr };
    // sdr: the same pixels' SDR twin (BT.709 8-bit H.264), for comparison.
    Transfer transfer = Transfer::pq;
    // PQ: the brightest light the stream states (its content light level),
    // 0 for none (the conversion then takes 1000 cd/m²).
    double statedPeak = 0;
    int frames = 10; // at 10 per second
    // Graded as a mastering tool grades SDR material: the SDR screen's
    // light put at the HDR reference white (203 cd/m², HLG's 75 % signal)
    // and nothing else, rather than carried back through the roll-off.
    bool graded = false;
};
QString hdrVideo(const HdrVideo& video);

// How far a picture of the patch grid (at any size of its shape) lies from
// the SDR picture, over the middle half of each patch (away from the
// edges that 4:2:0 colour and scaling blur): the mean difference of a
// colour channel (of 255), and the colour difference (CIE 1976 ΔE*ab of
// the light a BT.1886 screen shows) of the patches' mean colours. A
// channel that is dark within a bright, saturated colour can stray by far
// more levels than ΔE shows: near black, 10-bit HDR signals are coarse in
// SDR levels, which a person cannot see there.
struct PatchDifference {
    double mean = 0;
    double meanDeltaE = 0;
    double largestDeltaE = 0;
    int worstPatch = -1;
    std::vector<double> deltaE; // by patch
};
PatchDifference patchDifference(const VideoFrame& picture);

} // namespace olvo::test
