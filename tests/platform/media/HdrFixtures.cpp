/*
 * Turns a fixed grid of SDR colours into PQ, HLG or plain SDR test videos and measures how far a
 * decoded picture strays from that grid. For HDR, hdrVideo works out one 10-bit code triple per
 * patch with hdrCode, paints one raw frame from them, stores it through cachedBytes and has
 * cachedMedia encode it. patchDifference needs no video description: it scales the same grid to
 * the picture's size and compares patch by patch. Both sides rely on the one table from
 * hdrPatches, so its order and values must stay the same between encoding and measuring.
 */
#include "platform/media/HdrFixtures.h"

#include "platform/media/HdrToneMap.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace olvo::test {

namespace {

using media_detail::HdrToneMap;
using Vector = std::array<double, 3>;

constexpr double kReferenceWhite = 203; // cd/m², the SDR screen's white
constexpr double kHlgPeak = 1000;

// Linear BT.709 to linear BT.2020 (ITU-R BT.2087).
Vector bt709ToBt2020(const Vector& c)
{
    // Each row sums to 1, so white stays (1, 1, 1) and greys stay neutral.
    return {0.6274 * c[0] + 0.3293 * c[1] + 0.0433 * c[2], 0.0691 * c[0] + 0.9195 * c[1] + 0.0114 * c[2],
        0.0164 * c[0] + 0.0880 * c[1] + 0.8956 * c[2]};
}

double bt2020Luminance(const Vector& c)
{
    // Applied to linear light for luminance, and in hdrCode also to the encoded signal for Y'.
    return 0.2627 * c[0] + 0.6780 * c[1] + 0.0593 * c[2];
}

// SMPTE ST 2084: light in cd/m² to signal.
double pqSignal(double light)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    // The clamp keeps a negative base out of pow, which would give NaN. At 10000 cd/m² y is 1 and
    // the signal is exactly 1, since c1 + c2 equals 1 + c3 (19.6875).
    const double y = std::pow(std::max(light, 0.0) / 10000, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// ARIB STD-B67: scene light (0 to 1) to signal.
double hlgSignal(double scene)
{
    // b and c are chosen so that both branches meet: at a scene light of 1/12 the root and the
    // logarithm each give 0.5.
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    scene = std::max(scene, 0.0);
    return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
}

// The light (in reference whites) whose roll-off is `shown`.
double beforeRollOff(const HdrToneMap& toneMap, double shown)
{
    // Bisection, which needs a roll-off that never falls as light grows. The range ends at the
    // signal's peak, 1000 / 203 = 4.93 reference whites for a 1000 cd/m² source, so no result lies
    // above it.
    double low = 0, high = toneMap.signal().peak / kReferenceWhite;
    for (int i = 0; i < 100; ++i) {
        const double middle = (low + high) / 2;
        (toneMap.rollOff(middle) < shown ? low : high) = middle;
    }
    return (low + high) / 2;
}

// The 10-bit BT.2020 Y'CbCr (video range) that shows this SDR colour.
std::array<uint16_t, 3> hdrCode(const HdrPatch& patch, const HdrVideo& video, const HdrToneMap& toneMap)
{
    // The light an SDR screen (BT.1886) shows, in reference whites, in BT.2020.
    const Vector shown = bt709ToBt2020(
        {std::pow(patch.r / 255.0, 2.4), std::pow(patch.g / 255.0, 2.4), std::pow(patch.b / 255.0, 2.4)});
    const double luminance = bt2020Luminance(shown);
    Vector light{};
    // Black keeps zero light; the scale below would otherwise divide by its zero luminance.
    if (luminance > 0) {
        // One factor for all three channels keeps their ratios, and so the colour, while only the
        // luminance is moved. Graded white lands at 203 cd/m²; otherwise the luminance becomes the
        // one that the roll-off brings back to the wanted value.
        const double scale =
            video.graded ? kReferenceWhite : beforeRollOff(toneMap, luminance) / luminance * kReferenceWhite;
        light = {shown[0] * scale, shown[1] * scale, shown[2] * scale}; // cd/m² on the HDR display
    }
    Vector signal{};
    if (video.transfer == HdrVideo::Transfer::pq) {
        for (int i = 0; i < 3; ++i)
            signal[i] = pqSignal(light[i]);
    } else {
        // The display's light back to the scene's (HLG's system gamma 1.2).
        const double sceneLuminance = std::pow(bt2020Luminance(light) / kHlgPeak, 1 / 1.2);
        // Graded white as an example: 203 cd/m² is 0.203 of the peak, the scene luminance
        // 0.203^(1/1.2) = 0.265, each channel 0.203 / 0.265^0.2 = 0.265, and the signal 0.75. The
        // zero test keeps black from becoming 0 / 0.
        for (int i = 0; i < 3; ++i)
            signal[i] = hlgSignal(sceneLuminance > 0 ? light[i] / (kHlgPeak * std::pow(sceneLuminance, 0.2)) : 0);
    }
    // Y' is weighed from the encoded signals, not from light, which is the non-constant luminance
    // form that the bt2020nc tag announces.
    const double y = bt2020Luminance(signal);
    // The divisors are twice 1 minus the blue and the red luminance weight, so Cb and Cr span -0.5
    // to 0.5.
    const double cb = (signal[2] - y) / 1.8814;
    const double cr = (signal[0] - y) / 1.4746;
    auto code = [](double v, double offset, double range) {
        // Y' from 0 to 1 becomes 64 to 940, and neutral chroma 512. Clamping comes before the
        // narrowing, so a value outside ten bits cannot wrap round.
        return uint16_t(std::clamp(std::lround(offset + range * v), 0L, 1023L));
    };
    return {code(y, 64, 876), code(cb, 512, 896), code(cr, 512, 896)};
}

// CIE L*a*b* of the light a BT.1886 screen shows for 8-bit BT.709 R'G'B'.
Vector lab(const Vector& rgb)
{
    Vector light{};
    for (int i = 0; i < 3; ++i)
        light[i] = std::pow(rgb[std::size_t(i)] / 255, 2.4);
    // Dividing by the sum of the row's weights makes white 1 here, as in y and z, so greys get a*
    // and b* of about 0.
    const double x = (0.4124 * light[0] + 0.3576 * light[1] + 0.1805 * light[2]) / 0.9505;
    const double y = 0.2126 * light[0] + 0.7152 * light[1] + 0.0722 * light[2];
    const double z = (0.0193 * light[0] + 0.1192 * light[1] + 0.9505 * light[2]) / 1.0890;
    // The cube root and the straight line meet at 216/24389, where both give 24/116; the line
    // keeps the slope finite near black.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Writes the bytes to a file of the cache folder named `name` (made under a
// private name and renamed, as the media are), unless it is there already.
QString cachedBytes(const QString& name, const QByteArray& bytes)
{
    const QString folder = mediaCacheFolder();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // An existing file is taken by its name alone, without comparing the bytes, so different bytes
    // need a different name.
    if (QFileInfo::exists(path))
        return path;
    // The process id keeps test processes that run at once from writing to the same partial file.
    const QString partial = path + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << partial.toStdString();
        return {};
    }
    // Closing flushes QFile's buffer, so it has to come before the file gets its final name.
    file.close();
    // The system's rename replaces a target that another process has made in the meantime, where
    // QFile::rename would refuse.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        ADD_FAILURE() << "cannot rename " << partial.toStdString();
        return {};
    }
    return path;
}

QString sizeArgument()
{
    return QStringLiteral("%1x%2").arg(hdrPatchSide * hdrPatchColumns).arg(hdrPatchSide * hdrPatchRows);
}

} // namespace

const std::vector<HdrPatch>& hdrPatches()
{
    static const std::vector<HdrPatch> patches = [] {
        // The order matters: the tests pick patches by index, such as 21 to 25 for full cyan,
        // green, magenta, red and blue.
        std::vector<HdrPatch> p{
            // Greys.
            {0, 0, 0}, {16, 16, 16}, {32, 32, 32}, {64, 64, 64}, {96, 96, 96}, {128, 128, 128}, {160, 160, 160},
            {192, 192, 192}, {224, 224, 224}, {255, 255, 255},
            // Bars at 75 %.
            {191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191},
            {0, 0, 0}, {128, 64, 32}, {32, 64, 128},
            // Bars at 100 % and mixtures.
            {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 128, 0},
            {128, 0, 255}, {0, 128, 255}, {255, 0, 128},
            // Skin.
            {255, 219, 172}, {241, 194, 125}, {224, 172, 138}, {198, 134, 66}, {141, 85, 36}, {92, 51, 23},
            {255, 205, 148}, {234, 192, 134}, {179, 120, 90}, {110, 70, 50},
            // Sky, grass, sand, brick and other everyday colours.
            {135, 170, 210}, {90, 140, 60}, {194, 178, 128}, {156, 68, 52}, {30, 40, 90}, {180, 160, 220},
            {110, 110, 40}, {40, 120, 120}, {240, 150, 180}, {60, 40, 30}};
        // A fixed seed gives the same remaining patches on every run, as the cached videos
        // require. The 50 listed colours leave 10 of the 60 to fill.
        uint32_t seed = 12345;
        while (p.size() < std::size_t(hdrPatchColumns * hdrPatchRows)) {
            auto next = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                // The top eight bits give 0 to 255; the multiplication above wraps modulo 2^32 by
                // the rules of unsigned arithmetic.
                return int(seed >> 24);
            };
            p.push_back({next(), next(), next()});
        }
        return p;
    }();
    return patches;
}

QString hdrVideo(const HdrVideo& video)
{
    const int width = hdrPatchSide * hdrPatchColumns;
    const int height = hdrPatchSide * hdrPatchRows;
    const std::vector<HdrPatch>& patches = hdrPatches();
    // Names the raw frame in the cache, for example hdr-v2-0-1000-graded. Since cachedBytes does
    // not look at the contents, a change to the patches or the formulas needs a new version here.
    // The frame count is left out because the raw file holds a single frame.
    const QString tag = QStringLiteral("hdr-v2-%1-%2%3")
                            .arg(int(video.transfer))
                            .arg(video.statedPeak)
                            .arg(video.graded ? QStringLiteral("-graded") : QString());
    if (video.transfer == HdrVideo::Transfer::sdr) {
        QByteArray rgb(width * height * 3, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Integer division finds the patch: pixel (70, 40) is in column 2 of row 1, so
                // index 12.
                const HdrPatch& p = patches[std::size_t((y / hdrPatchSide) * hdrPatchColumns + x / hdrPatchSide)];
                char* px = rgb.data() + (y * width + x) * 3;
                px[0] = char(p.r);
                px[1] = char(p.g);
                px[2] = char(p.b);
            }
        }
        const QString raw = cachedBytes(tag + QStringLiteral(".rgb"), rgb);
        if (raw.isEmpty())
            return {};
        // The loop option counts repeats after the first pass, hence frames - 1. With a quantiser
        // of 0 the encoder adds no loss, leaving only the Y'CbCr rounding and the halved chroma.
        return cachedMedia({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", sizeArgument(), "-r", "10", "-stream_loop",
                               QString::number(video.frames - 1), "-i", raw, "-vf",
                               "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264", "-qp", "0",
                               "-preset", "veryfast", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                               "bt709", "-color_range", "tv"},
            QStringLiteral("mp4"));
    }

    HdrToneMap::Signal signal;
    signal.transfer = video.transfer == HdrVideo::Transfer::pq ? HdrToneMap::Signal::Transfer::pq
                                                               : HdrToneMap::Signal::Transfer::hlg;
    signal.peak = video.statedPeak > 0 ? video.statedPeak : HdrToneMap::nominalPeak;
    // The peak must be the one the reader derives from the stream, or the roll-off undone here is
    // not the one applied on reading.
    const HdrToneMap toneMap(signal);
    std::vector<std::array<uint16_t, 3>> codes;
    for (const HdrPatch& p : patches)
        codes.push_back(hdrCode(p, video, toneMap));
    // yuv444p10le: the Y plane, then Cb, then Cr.
    QByteArray planes(width * height * 3 * 2, 0);
    auto* samples = reinterpret_cast<uint16_t*>(planes.data());
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto& c = codes[std::size_t((y / hdrPatchSide) * hdrPatchColumns + x / hdrPatchSide)];
                // The planes follow one another at full size, so Cb starts at sample 320 × 192 =
                // 61440.
                samples[(plane * height + y) * width + x] = c[std::size_t(plane)];
            }
        }
    }
    const QString raw = cachedBytes(tag + QStringLiteral(".yuv"), planes);
    if (raw.isEmpty())
        return {};
    QString x265 = QStringLiteral("lossless=1:log-level=error");
    // A peak of 4000 is written as max-cll=4000,1000, the second number being the frame average.
    // With no peak the stream states none, and the conversion's default is put to the test.
    if (video.statedPeak > 0)
        x265 += QStringLiteral(":max-cll=%1,%2").arg(int(video.statedPeak)).arg(int(video.statedPeak / 4));
    return cachedMedia({"-f", "rawvideo", "-pix_fmt", "yuv444p10le", "-s", sizeArgument(), "-r", "10", "-stream_loop",
                           QString::number(video.frames - 1), "-i", raw, "-pix_fmt", "yuv420p10le", "-c:v", "libx265",
                           "-x265-params", x265, "-tag:v", "hvc1", "-colorspace", "bt2020nc", "-color_primaries",
                           "bt2020", "-color_trc", video.transfer == HdrVideo::Transfer::pq ? "smpte2084" : "arib-std-b67",
                           "-color_range", "tv"},
        QStringLiteral("mp4"));
}

PatchDifference patchDifference(const VideoFrame& picture)
{
    PatchDifference d;
    const std::vector<HdrPatch>& patches = hdrPatches();
    const double sx = double(picture.width()) / (hdrPatchSide * hdrPatchColumns);
    const double sy = double(picture.height()) / (hdrPatchSide * hdrPatchRows);
    double sum = 0;
    int64_t count = 0;
    double deltaSum = 0;
    for (int row = 0; row < hdrPatchRows; ++row) {
        for (int column = 0; column < hdrPatchColumns; ++column) {
            const int index = row * hdrPatchColumns + column;
            const HdrPatch& p = patches[std::size_t(index)];
            // The middle half of the patch: column 1 covers x from 40 to 55 at full size and from
            // 20 to 27 at half size.
            const int left = int(std::ceil((column + 0.25) * hdrPatchSide * sx));
            // At least one column stays even if rounding empties the range, so the pixel count
            // below is never zero.
            const int right = std::max(int(std::floor((column + 0.75) * hdrPatchSide * sx)), left + 1);
            const int top = int(std::ceil((row + 0.25) * hdrPatchSide * sy));
            const int bottom = std::max(int(std::floor((row + 0.75) * hdrPatchSide * sy)), top + 1);
            Vector mean{};
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    // Pixels are four bytes with blue first, so red is read from px[2].
                    const uint8_t* px = picture.scanLine(y) + 4 * x;
                    // Differences are summed pixel by pixel here, so noise adds up, whereas in the
                    // patch mean below opposite errors cancel.
                    sum += std::abs(px[2] - p.r) + std::abs(px[1] - p.g) + std::abs(px[0] - p.b);
                    count += 3;
                    mean[0] += px[2];
                    mean[1] += px[1];
                    mean[2] += px[0];
                }
            }
            const double pixels = double((right - left) * (bottom - top));
            const Vector shown = lab({mean[0] / pixels, mean[1] / pixels, mean[2] / pixels});
            const Vector wanted = lab({double(p.r), double(p.g), double(p.b)});
            const double delta = std::hypot(shown[0] - wanted[0], shown[1] - wanted[1], shown[2] - wanted[2]);
            deltaSum += delta;
            d.deltaE.push_back(delta);
            // The first of equal patches is kept, and worstPatch stays -1 if no patch differs at
            // all.
            if (delta > d.largestDeltaE) {
                d.largestDeltaE = delta;
                d.worstPatch = index;
            }
        }
    }
    d.mean = count ? sum / double(count) : 0;
    d.meanDeltaE = deltaSum / double(patches.size());
    return d;
}

} // namespace olvo::test
