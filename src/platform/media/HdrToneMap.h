#pragma once

// The picture a person sees on an ordinary screen, made from an HDR picture
// (internal to platform/media): PQ or HLG signals, in BT.2020 (or BT.709 or
// P3) primaries, become 8-bit BGRA in BT.709.
//
// Light is reckoned in units of the HDR reference white (203 cd/m², which
// HLG reaches at 75 % of its signal on its nominal 1000 cd/m² display).
// Below about half of that the SDR picture shows the same light as the HDR
// display would, one reference white being the SDR screen's white; brighter
// light is rolled off (the EETF of the ITU's HDR report, in PQ steps) so
// that the source's peak lands on that white. The roll-off acts on the
// luminance and scales all three channels alike, which keeps hue and
// saturation: a saturated colour is rolled off by its own light, not by
// that of a white as bright in its brightest channel (which would show it
// darker, and duller, than the SDR picture it was graded from). Colours
// outside BT.709 are then moved towards grey at their own luminance until
// they fit, and a colour with a channel above white is made darker at the
// same hue and saturation; colours inside are left as they are.
// The SDR signal is the inverse of the BT.1886 display's 2.4 gamma, so that
// a screen shows the light the conversion meant.
//
// Each step is a table looked up per pixel, made once per kind of source;
// no power or root is taken per pixel.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/VideoFrame.h"

#include <array>
#include <optional>
#include <vector>

namespace olvo::media_detail {

class HdrToneMap {
public:
    // What a source's frames hold.
    struct Signal {
        enum class Transfer { pq, hlg };
        Transfer transfer = Transfer::pq;
        int primaries = AVCOL_PRI_BT2020;
        // The brightest light of the source in cd/m² (PQ: from its light
        // level or mastering display when it states one, else 1000).
        double peak = 1000;
        // How the pictures hold it: the Y'CbCr matrix (AVCOL_SPC_RGB for
        // R'G'B' pictures), the range and the bits of a sample.
        int matrix = AVCOL_SPC_BT2020_NCL;
        bool fullRange = false;
        int depth = 10;
        friend bool operator==(const Signal&, const Signal&) = default;
    };

    // The reference white in cd/m², shown as the SDR screen's white.
    static constexpr double referenceWhite = 203;
    // The peak of HLG's nominal display, and of PQ sources that state none.
    static constexpr double nominalPeak = 1000;

    // The signal of a frame that needs converting: PQ or HLG transfer.
    // Nothing for SDR frames.
    static std::optional<Signal> signalOf(const AVFrame& frame, bool fullRange);

    explicit HdrToneMap(const Signal& signal);

    const Signal& signal() const { return m_signal; }

    // The pixel format the picture is to be in for convert(): the source's
    // samples widened to 16 bits (shifted, with their range and matrix
    // kept), each plane of the output's size. The colours are worked out
    // here, not by the scaler, whose conversions to RGB of more than 8
    // bits come out about 0.4 % too dark.
    AVPixelFormat inputFormat() const;

    // Converts rows [top, bottom) of `picture` (inputFormat()) into the same
    // rows of `out`, opaque.
    void convertRows(const AVFrame& picture, VideoFrame& out, int top, int bottom) const;
    // All of the picture, in bands on up to `threads` threads.
    void convert(const AVFrame& picture, VideoFrame& out, int threads) const;

    // The roll-off: display luminance (in reference whites) before and
    // after. The identity up to its knee; the source's peak becomes 1.
    double rollOff(double light) const;

private:
    static constexpr int kSteps = 4096;

    Signal m_signal;
    double m_top = 1; // the brightest light in reference whites that the tables cover
    // Signal (0 to 1 in kSteps steps, both ends included) to light:
    // display light in reference whites for PQ, scene light (0 to 1) for
    // HLG.
    std::array<float, kSteps + 1> m_linear{};
    // The tables below are looked up by the bits of a float from 0 to 1
    // (its exponent and the top of its mantissa): steps of the same
    // proportion from the darkest light to the brightest.
    // HLG's system gamma: display light per scene light, by the scene's
    // luminance.
    std::vector<float> m_systemGain;
    // The roll-off as a factor, by the luminance over m_top.
    std::vector<float> m_rollOffGain;
    // BT.709 light to 8-bit signal.
    std::vector<uint32_t> m_encode;
    // The input's planes to R'G'B' (0 to 1): row-major, after taking off
    // each plane's offset.
    std::array<float, 9> m_toRgb{};
    std::array<float, 3> m_offsets{};
    std::array<float, 9> m_toBt709{}; // row-major, source primaries to BT.709
    std::array<float, 3> m_luminance{}; // weights of the source's primaries
};

} // namespace olvo::media_detail
