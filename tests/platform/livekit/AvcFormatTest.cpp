#include "platform/livekit/AvcFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace olvo {
namespace {

using namespace livekit_detail;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(AvcFormat, AnnexBBecomesLengthPrefixedWithoutParameterSets)
{
    // A 4-byte start code before an SPS and a PPS (left out), a 3-byte one
    // before an SEI, a 4-byte one before an IDR slice with a trailing zero
    // byte that belongs to the next start code, and an access-unit
    // delimiter (left out).
    const QByteArray annexB = bytes({0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC,
        0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80,
        0, 0, 1, 0x06, 0x05, 0x01, 0x80,
        0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21, 0,
        0, 0, 0, 1, 0x09, 0xF0});
    const QByteArray avcc = annexBToAvcc(reinterpret_cast<const uint8_t*>(annexB.constData()), std::size_t(annexB.size()));
    EXPECT_EQ(avcc, bytes({0, 0, 0, 4, 0x06, 0x05, 0x01, 0x80, 0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x21}));
}

TEST(AvcFormat, DecoderConfigurationOfAHighProfileStream)
{
    const QByteArray sps = bytes({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9});
    const QByteArray pps = bytes({0x68, 0xEB, 0xE3});
    const QByteArray header = bytes({0, 0, 0, 1}) + sps + bytes({0, 0, 1}) + pps;
    const QByteArray expected = bytes({1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 6}) + sps + bytes({1, 0, 3}) + pps
        + bytes({0xFD, 0xF8, 0xF8, 0});
    EXPECT_EQ(avcDecoderConfiguration(header), expected);

    // Baseline (66): no extension for chroma and bit depth.
    const QByteArray baseline = bytes({0x67, 0x42, 0xC0, 0x1E, 0x95});
    EXPECT_EQ(avcDecoderConfiguration(bytes({0, 0, 1}) + baseline + bytes({0, 0, 1}) + pps),
        bytes({1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 5}) + baseline + bytes({1, 0, 3}) + pps);

    EXPECT_TRUE(avcDecoderConfiguration(bytes({0, 0, 1}) + sps).isEmpty()) << "no PPS";
    EXPECT_TRUE(avcDecoderConfiguration(QByteArray()).isEmpty());
}

} // namespace
} // namespace olvo
