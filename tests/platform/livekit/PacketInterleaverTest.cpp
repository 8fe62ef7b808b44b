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
        // Audio held for a picture that does not come keeps one second.
        InterleaveCase{"heldAudioBounded", {"a0", "a500", "a1000", "a1500", "a2000", "v0k"}, {"v0k", "a1000"}}),
    [](const testing::TestParamInfo<InterleaveCase>& info) { return info.param.name; });

} // namespace
} // namespace olvo
