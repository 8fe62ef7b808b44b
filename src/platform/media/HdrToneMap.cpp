#include "platform/media/HdrToneMap.h"

#include "platform/system/ProcessorCount.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <QThreadPool>

#include <algorithm>
#include <bit>
#include <cmath>
#include <latch>

namespace olvo::media_detail {

namespace {

using Matrix = std::array<double, 9>;

// Below this many pixels handing bands to other threads costs more than it saves.
constexpr int kMinHdrPixelsToSplit = 256 * 1024;

// The conversion threads, kept for the process (the global pool may be busy
// with long jobs of other parts of the program).
QThreadPool& hdrBandThreads()
{
    static QThreadPool pool;
    static const bool named = [] {
        pool.setObjectName(QStringLiteral("olvo.hdr"));
        pool.setMaxThreadCount(std::clamp(usableProcessorCount() - 1, 1, 7));
        return true;
    }();
    (void)named;
    return pool;
}

// SMPTE ST 2084 (PQ).
constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;
constexpr double kPqPeak = 10000;

double pqToLight(double signal)
{
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kM2);
    return kPqPeak * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

double lightToPq(double light)
{
    const double y = std::pow(std::clamp(light / kPqPeak, 0.0, 1.0), kM1);
    return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

// ARIB STD-B67 (HLG): scene light (0 to 1) of a signal, and its system
// gamma on the nominal display.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1 - 4 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);
constexpr double kHlgGamma = 1.2;

double hlgToSceneLight(double signal)
{
    signal = std::clamp(signal, 0.0, 1.0);
    if (signal <= 0.5)
        return signal * signal / 3;
    return (std::exp((signal - kHlgC) / kHlgA) + kHlgB) / 12;
}

struct Chromaticities {
    double rx, ry, gx, gy, bx, by;
};
constexpr double kD65x = 0.3127;
constexpr double kD65y = 0.3290;

Chromaticities chromaticitiesOf(int primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return {0.640, 0.330, 0.300, 0.600, 0.150, 0.060};
    case AVCOL_PRI_SMPTE432: // P3 with the D65 white
        return {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    default: // BT.2020, and what PQ and HLG sources that state none are in
        return {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    }
}

Matrix multiply3(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return m;
}

Matrix inverse3(const Matrix& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
        + m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
        (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// Linear RGB of these primaries to CIE XYZ, white at Y = 1.
Matrix rgbToXyz(const Chromaticities& c)
{
    const Matrix primaries{c.rx / c.ry, c.gx / c.gy, c.bx / c.by, 1, 1, 1, (1 - c.rx - c.ry) / c.ry,
        (1 - c.gx - c.gy) / c.gy, (1 - c.bx - c.by) / c.by};
    const Matrix inv = inverse3(primaries);
    const double white[3] = {kD65x / kD65y, 1, (1 - kD65x - kD65y) / kD65y};
    Matrix m = primaries;
    for (int col = 0; col < 3; ++col) {
        const double s = inv[col * 3] * white[0] + inv[col * 3 + 1] * white[1] + inv[col * 3 + 2] * white[2];
        for (int row = 0; row < 3; ++row)
            m[row * 3 + col] *= s;
    }
    return m;
}

// The light a PQ source states as its brightest, when it states one.
double statedPeak(const AVFrame& frame)
{
    if (const AVFrameSideData* d = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* level = reinterpret_cast<const AVContentLightMetadata*>(d->data);
        if (level->MaxCLL > 0)
            return level->MaxCLL;
    }
    if (const AVFrameSideData* d = av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
        if (display->has_luminance && display->max_luminance.den > 0 && display->max_luminance.num > 0)
            return av_q2d(display->max_luminance);
    }
    return HdrToneMap::nominalPeak;
}

// The light of a signal (0 to 1): between the table's two nearest steps.
float lightOf(const float* table, float signal)
{
    const float at = std::clamp(signal, 0.0f, 1.0f) * 4096;
    const int i = std::min(int(at), 4095);
    return table[i] + (at - float(i)) * (table[i + 1] - table[i]);
}

// Luma weights of red and blue of a Y'CbCr matrix.
std::pair<double, double> lumaWeights(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return {0.2126, 0.0722};
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return {0.299, 0.114};
    default: // BT.2020, and what PQ and HLG sources that state none are in
        return {0.2627, 0.0593};
    }
}

// Where a float from 0 to 1 lies in a table of `MantissaBits` steps per
// halving of the light, down to 2^-Octaves (darker values share the first
// step): read from its bits. The sign is ignored (-0 is 0).
template <int MantissaBits, int Octaves>
struct ProportionalSteps {
    static constexpr int shift = 23 - MantissaBits;
    static constexpr int base = (127 - Octaves) << MantissaBits;
    static constexpr int size = (Octaves << MantissaBits) + 1;

    static int of(float value)
    {
        const int i = int((std::bit_cast<uint32_t>(value) & 0x7fffffffu) >> shift) - base;
        return std::clamp(i, 0, size - 1);
    }
    // The middle of step i.
    static double valueAt(int i)
    {
        const uint32_t bits = (uint32_t(i + base) << shift) | (1u << (shift - 1));
        return std::min(double(std::bit_cast<float>(bits)), 1.0);
    }
};
// A step of 0.27 % of the light (0.11 % of the signal, a quarter of a
// level at white) in the encoding; the first step, up to 2^-22 (less than
// half a level), is black.
using EncodeSteps = ProportionalSteps<8, 22>;
// The gains change slowly with the light.
using SystemGainSteps = ProportionalSteps<7, 24>;
using RollOffSteps = ProportionalSteps<7, 16>;

// What a row's conversion reads, taken out of the tone map.
struct Tables {
    const float* linear;
    const float* systemGain;
    const float* rollOffGain;
    const uint32_t* encode;
    float invTop;
    std::array<float, 9> toRgb;
    std::array<float, 3> offsets;
    std::array<float, 9> toBt709;
    std::array<float, 3> luminance;
};

struct Planes {
    const uint16_t* p0;
    const uint16_t* p1;
    const uint16_t* p2;
};

// One row, without a branch, so that the compiler can work on several
// pixels at once (with AVX2 the tables too are read for eight at once).
template <bool Hlg>
[[gnu::always_inline]] inline void toneMapPixels(const Tables& t, const uint16_t* __restrict in0,
    const uint16_t* __restrict in1, const uint16_t* __restrict in2, uint32_t* __restrict pixels, int width)
{
    const auto [c0, c1, c2, c3, c4, c5, c6, c7, c8] = t.toRgb;
    const auto [o0, o1, o2] = t.offsets;
    const auto [m0, m1, m2, m3, m4, m5, m6, m7, m8] = t.toBt709;
    const auto [kr, kg, kb] = t.luminance;
    // Held here, so that the compiler knows the stores do not change them.
    const float* __restrict linear = t.linear;
    const float* __restrict systemGain = t.systemGain;
    const float* __restrict rollOffGain = t.rollOffGain;
    const uint32_t* __restrict encode = t.encode;
    const float invTop = t.invTop;
    for (int x = 0; x < width; ++x) {
        const float p0 = float(in0[x]) - o0;
        const float p1 = float(in1[x]) - o1;
        const float p2 = float(in2[x]) - o2;
        float r = lightOf(linear, c0 * p0 + c1 * p1 + c2 * p2);
        float g = lightOf(linear, c3 * p0 + c4 * p1 + c5 * p2);
        float b = lightOf(linear, c6 * p0 + c7 * p1 + c8 * p2);
        if constexpr (Hlg) {
            const float gain = systemGain[SystemGainSteps::of(kr * r + kg * g + kb * b)];
            r *= gain;
            g *= gain;
            b *= gain;
        }
        // On the light's luminance: a saturated colour carries a fraction
        // of the light of a white whose brightest channel it shares, and
        // keeps its level where that white is rolled off.
        const float light = kr * r + kg * g + kb * b;
        const float gain = rollOffGain[RollOffSteps::of(light * invTop)];
        r *= gain;
        g *= gain;
        b *= gain;
        float r709 = m0 * r + m1 * g + m2 * b;
        float g709 = m3 * r + m4 * g + m5 * b;
        float b709 = m6 * r + m7 * g + m8 * b;
        // A negative channel: towards grey at the same luminance until none is.
        const float low = std::min(r709, std::min(g709, b709));
        const float luminance = std::max(0.2126f * r709 + 0.7152f * g709 + 0.0722f * b709, 0.0f);
        // (1 when none is: a grey of no light has no channel above 0 either.)
        const float towardsGrey = luminance / std::max(luminance - std::min(low, 0.0f), 1e-30f);
        r709 = std::max(luminance + towardsGrey * (r709 - luminance), 0.0f);
        g709 = std::max(luminance + towardsGrey * (g709 - luminance), 0.0f);
        b709 = std::max(luminance + towardsGrey * (b709 - luminance), 0.0f);
        // A channel above white: darker at the same hue and saturation.
        const float high = std::max(r709, std::max(g709, b709));
        const float darker = 1 / std::max(high, 1.0f);
        r709 = std::min(r709 * darker, 1.0f);
        g709 = std::min(g709 * darker, 1.0f);
        b709 = std::min(b709 * darker, 1.0f);
        pixels[x] = 0xff000000u | encode[EncodeSteps::of(r709)] << 16 | encode[EncodeSteps::of(g709)] << 8
            | encode[EncodeSteps::of(b709)];
    }
}

// One function per signal rather than a template: clang takes versions for
// several processors of plain functions only.
[[gnu::target_clones("avx2", "default")]] void toneMapHlgRow(
    const Tables& t, const Planes& in, uint32_t* out, int width)
{
    toneMapPixels<true>(t, in.p0, in.p1, in.p2, out, width);
}

[[gnu::target_clones("avx2", "default")]] void toneMapPqRow(
    const Tables& t, const Planes& in, uint32_t* out, int width)
{
    toneMapPixels<false>(t, in.p0, in.p1, in.p2, out, width);
}

} // namespace

std::optional<HdrToneMap::Signal> HdrToneMap::signalOf(const AVFrame& frame, bool fullRange)
{
    Signal signal;
    if (frame.color_trc == AVCOL_TRC_SMPTE2084) {
        signal.transfer = Signal::Transfer::pq;
        // A stated peak below the reference white is taken as a mistake.
        signal.peak = std::clamp(statedPeak(frame), referenceWhite, kPqPeak);
    } else if (frame.color_trc == AVCOL_TRC_ARIB_STD_B67) {
        signal.transfer = Signal::Transfer::hlg;
        signal.peak = nominalPeak;
    } else {
        return std::nullopt;
    }
    switch (frame.color_primaries) {
    case AVCOL_PRI_BT709:
    case AVCOL_PRI_SMPTE432:
        signal.primaries = frame.color_primaries;
        break;
    default:
        signal.primaries = AVCOL_PRI_BT2020;
        break;
    }
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    const bool rgb = format && (format->flags & AV_PIX_FMT_FLAG_RGB);
    signal.matrix = rgb ? AVCOL_SPC_RGB : int(frame.colorspace);
    signal.fullRange = rgb || fullRange;
    signal.depth = format ? std::clamp(format->comp[0].depth, 1, 16) : 10;
    return signal;
}

AVPixelFormat HdrToneMap::inputFormat() const
{
    return m_signal.matrix == AVCOL_SPC_RGB ? AV_PIX_FMT_GBRP16 : AV_PIX_FMT_YUV444P16;
}

HdrToneMap::HdrToneMap(const Signal& signal)
    : m_signal(signal)
{
    static_assert(kSteps == 4096, "lightOf() assumes 4096 steps");
    const bool pq = signal.transfer == Signal::Transfer::pq;
    m_top = std::max(signal.peak, referenceWhite) / referenceWhite;
    for (int i = 0; i <= kSteps; ++i) {
        const double code = double(i) / kSteps;
        m_linear[std::size_t(i)] = float(pq ? pqToLight(code) / referenceWhite : hlgToSceneLight(code));
    }
    m_systemGain.resize(SystemGainSteps::size);
    for (int i = 0; i < SystemGainSteps::size; ++i) {
        const double sceneLuminance = SystemGainSteps::valueAt(i);
        m_systemGain[std::size_t(i)] = float(nominalPeak / referenceWhite * std::pow(sceneLuminance, kHlgGamma - 1));
    }
    m_rollOffGain.resize(RollOffSteps::size);
    for (int i = 0; i < RollOffSteps::size; ++i) {
        const double light = m_top * RollOffSteps::valueAt(i);
        m_rollOffGain[std::size_t(i)] = float(rollOff(light) / light);
    }
    m_encode.resize(EncodeSteps::size);
    for (int i = 1; i < EncodeSteps::size; ++i)
        m_encode[std::size_t(i)] = uint32_t(std::lround(255 * std::pow(EncodeSteps::valueAt(i), 1 / 2.4)));
    const Matrix toBt709 = multiply3(inverse3(rgbToXyz(chromaticitiesOf(AVCOL_PRI_BT709))),
        rgbToXyz(chromaticitiesOf(signal.primaries)));
    const Matrix sourceToXyz = rgbToXyz(chromaticitiesOf(signal.primaries));
    for (int i = 0; i < 9; ++i)
        m_toBt709[i] = float(toBt709[i]);
    m_luminance = {float(sourceToXyz[3]), float(sourceToXyz[4]), float(sourceToXyz[5])};

    // The samples come shifted up to 16 bits: video range spans 16 to 235
    // (219 steps) of every 256 codes whatever the depth, full range all
    // the codes the depth has.
    const double full = double((1 << signal.depth) - 1) * (1 << (16 - signal.depth));
    if (signal.matrix == AVCOL_SPC_RGB) {
        // Planes G, B, R.
        const float k = float(1 / full);
        m_toRgb = {0, 0, k, k, 0, 0, 0, k, 0};
        m_offsets = {0, 0, 0};
        return;
    }
    const double luma = signal.fullRange ? 1 / full : 1 / (219.0 * 256);
    const double chroma = signal.fullRange ? 1 / full : 1 / (224.0 * 256);
    const auto [wr, wb] = lumaWeights(signal.matrix);
    const double wg = 1 - wr - wb;
    const double crToR = 2 * (1 - wr);
    const double cbToB = 2 * (1 - wb);
    // Planes Y, Cb, Cr.
    m_toRgb = {float(luma), 0, float(crToR * chroma), float(luma), float(-wb * cbToB / wg * chroma),
        float(-wr * crToR / wg * chroma), float(luma), float(cbToB * chroma), 0};
    m_offsets = {signal.fullRange ? 0.0f : 16.0f * 256, 32768, 32768};
}

double HdrToneMap::rollOff(double light) const
{
    const double source = m_top * referenceWhite;
    const double sourceTop = lightToPq(source);
    const double target = lightToPq(referenceWhite) / sourceTop;
    const double knee = 1.5 * target - 0.5;
    const double e = lightToPq(light * referenceWhite) / sourceTop;
    if (source <= referenceWhite || e <= knee)
        return light;
    if (e >= 1)
        return 1;
    const double t = (e - knee) / (1 - knee);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double rolled = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * target;
    return pqToLight(rolled * sourceTop) / referenceWhite;
}

void HdrToneMap::convertRows(const AVFrame& picture, VideoFrame& out, int top, int bottom) const
{
    const Tables tables{m_linear.data(), m_systemGain.data(), m_rollOffGain.data(), m_encode.data(), float(1 / m_top),
        m_toRgb, m_offsets, m_toBt709, m_luminance};
    const bool hlg = m_signal.transfer == Signal::Transfer::hlg;
    for (int y = top; y < bottom; ++y) {
        const Planes planes{
            reinterpret_cast<const uint16_t*>(picture.data[0] + std::ptrdiff_t(y) * picture.linesize[0]),
            reinterpret_cast<const uint16_t*>(picture.data[1] + std::ptrdiff_t(y) * picture.linesize[1]),
            reinterpret_cast<const uint16_t*>(picture.data[2] + std::ptrdiff_t(y) * picture.linesize[2])};
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        if (hlg)
            toneMapHlgRow(tables, planes, row, out.width());
        else
            toneMapPqRow(tables, planes, row, out.width());
    }
}

void HdrToneMap::convert(const AVFrame& picture, VideoFrame& out, int threads) const
{
    const int height = out.height();
    int bands = std::clamp(threads, 1, height);
    if (int64_t(out.width()) * height < kMinHdrPixelsToSplit)
        bands = 1;
    if (bands == 1) {
        convertRows(picture, out, 0, height);
        return;
    }
    std::latch done(bands - 1);
    QThreadPool& pool = hdrBandThreads();
    for (int band = 1; band < bands; ++band) {
        const int top = int(int64_t(height) * band / bands);
        const int bottom = int(int64_t(height) * (band + 1) / bands);
        pool.start([this, &picture, &out, &done, top, bottom] {
            convertRows(picture, out, top, bottom);
            done.count_down();
        });
    }
    convertRows(picture, out, 0, int(height / bands));
    done.wait();
}

} // namespace olvo::media_detail
