#include "platform/livekit/PacketInterleaver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvo {
namespace {

using namespace livekit_detail;

// "v0k" = a video key frame at 0 ms, "v40" a video frame at 40 ms, "a21"
// audio at 21 ms (all times in milliseconds).
EncodedPacket packet(const std::string& code)
{
    EncodedPacket p;
    p.kind = code[0] == 'v' ? EncodedPacket::Kind::video : EncodedPacket::Kind::audio;
    p.keyFrame = code.back() == 'k' || p.kind == EncodedPacket::Kind::audio;
    const std::string digits = code.substr(1, code.back() == 'k' ? code.size() - 2 : code.size() - 1);
    p.dtsMicros = p.ptsMicros = std::stoll(digits) * 1000;
    return p;
}

std::string name(const EncodedPacket& p)
{
    return (p.kind == EncodedPacket::Kind::video ? "v" : "a") + std::to_string(p.dtsMicros / 1000) + (p.kind == EncodedPacket::Kind::video && p.keyFrame ? "k" : "");
}

struct InterleaveCase {
    std::string name;
    std::vector<std::string> pushed;
    std::vector<std::string> released; // in order, after all pushes
};

class PacketInterleaving : public testing::TestWithParam<InterleaveCase> {};

TEST_P(PacketInterleaving, ReleasesInDecodeOrder)
{
    PacketInterleaver interleaver(1'000'000);
    std::vector<EncodedPacket> out;
    for (const std::string& code : GetParam().pushed)
        interleaver.push(packet(code), out);
    std::vector<std::string> names;
    for (const EncodedPacket& p : out)
        names.push_back(name(p));
    EXPECT_EQ(names, GetParam().released);
}

INSTANTIATE_TEST_SUITE_P(Table, PacketInterleaving,
    testing::Values(
        // Audio runs ahead of a video encoder with a delay: it waits, then
        // both go out by time; the newest of each waits for the other track.
        InterleaveCase{"audioAheadOfVideo", {"a0", "a21", "a42", "a64", "v0k", "v33", "v66", "a85"},
            {"v0k", "a0", "a21", "v33", "a42", "a64", "v66"}},
        // Nothing before the first picture; audio older than it is dropped.
        InterleaveCase{"audioBeforeFirstPicture", {"a0", "a21", "v33k", "a42", "v66"}, {"v33k", "a42"}},
        // A stream cannot start on a picture that is no key frame.
        InterleaveCase{"firstPictureNotKey", {"v0", "a10", "v33k", "a40", "v66"}, {"v33k", "a40"}},
        // A silent audio track holds the pictures back one second at most.
        InterleaveCase{"audioSilent", {"v0k", "v500", "v1000", "v1500"}, {"v0k", "v500"}},
        // Sound held while the video encoder takes longer than the wait to
        // hand over its first picture is all kept: the sound starts with it.
        InterleaveCase{"slowFirstPicture", {"a0", "a500", "a1000", "a1500", "a2000", "a2500", "v0k"},
            {"v0k", "a0", "a500", "a1000", "a1500"}}),
    [](const testing::TestParamInfo<InterleaveCase>& info) { return info.param.name; });

TEST(PacketInterleaver, SoundWaitsForThePicturesTheVideoEncoderStillHolds)
{
    PacketInterleaver interleaver(1'000'000);
    std::vector<EncodedPacket> out;
    const auto names = [&] {
        std::vector<std::string> all;
        for (const EncodedPacket& p : out)
            all.push_back(name(p));
        return all;
    };
    interleaver.expect(EncodedPacket::Kind::video, 0);
    interleaver.push(packet("v0k"), out);
    // An encoder that looks ahead holds the pictures of three seconds.
    for (int ms = 100; ms <= 3000; ms += 100)
        interleaver.expect(EncodedPacket::Kind::video, ms * 1000);
    for (const char* code : {"a0", "a500", "a1000", "a1500", "a2000", "a2500", "a3000"})
        interleaver.push(packet(code), out);
    EXPECT_EQ(names(), std::vector<std::string>({"v0k"})) << "no sound ahead of a picture to come";
    interleaver.push(packet("v100"), out);
    EXPECT_EQ(names(), std::vector<std::string>({"v0k", "a0", "v100"}));
    interleaver.push(packet("v3000"), out);
    EXPECT_EQ(names(), std::vector<std::string>({"v0k", "a0", "v100", "a500", "a1000", "a1500", "a2000", "a2500", "v3000"}));
    // Once every picture is out, a silent video track holds the sound back
    // for the usual wait only.
    for (const char* code : {"a3500", "a4000"})
        interleaver.push(packet(code), out);
    EXPECT_EQ(names().back(), "a3000");
}

TEST(PacketInterleaver, SoundHeldForAPictureThatDoesNotComeIsBounded)
{
    PacketInterleaver interleaver(1'000'000, 3'000'000);
    std::vector<EncodedPacket> out;
    for (const char* code : {"a0", "a1000", "a2000", "a3000", "a4000", "a5000", "v0k"})
        interleaver.push(packet(code), out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(name(out[0]), "v0k");
    EXPECT_EQ(name(out[1]), "a2000") << "three seconds of sound kept";
}

} // namespace
} // namespace olvo
