/*
 * Runs RtmpSendQueue by itself, without a network, on small packets made by video() and audio().
 * The tests push and pop in a fixed order and compare what push() accepts with the counts in
 * health(). One rule runs through them: at the start, after a refused frame and after a new
 * format, video is taken again only from a key frame on.
 */
#include "platform/rtmp/RtmpSendQueue.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

EncodedPacket video(int64_t frame, bool key, int size = 1000)
{
    EncodedPacket packet;
    packet.kind = EncodedPacket::Kind::video;
    packet.data = QByteArray(size, 'v');
    packet.dtsMicros = packet.ptsMicros = frame * 33'333;
    packet.keyFrame = key;
    return packet;
}

// Takes a time in microseconds, where video() takes a frame number.
EncodedPacket audio(int64_t at, int size = 300)
{
    EncodedPacket packet;
    packet.kind = EncodedPacket::Kind::audio;
    packet.data = QByteArray(size, 'a');
    packet.dtsMicros = packet.ptsMicros = at;
    packet.keyFrame = true;
    return packet;
}

TEST(RtmpSendQueue, DropsWholeFramesUpToTheNextKeyFrameThatFits)
{
    RtmpSendQueue queue({.maxBytes = 3500, .maxSeconds = 100, .audioReserveBytes = 1000});
    EXPECT_FALSE(queue.push(video(0, false)));  // nothing to refer to yet: not sent, not counted
    EXPECT_TRUE(queue.push(video(1, true)));
    EXPECT_TRUE(queue.push(video(2, false)));
    EXPECT_TRUE(queue.push(video(3, false)));
    // Three frames hold 3000 bytes, and a fourth would make 4000 against 3500.
    EXPECT_FALSE(queue.push(video(4, false)));  // over the bound
    EXPECT_TRUE(queue.push(audio(140'000)));    // audio goes on in its reserve
    queue.pop();
    queue.pop();
    EXPECT_FALSE(queue.push(video(5, false)));  // room again, but its reference was dropped
    EXPECT_TRUE(queue.push(video(6, true)));    // a key frame starts over
    EXPECT_TRUE(queue.push(video(7, false)));
    EXPECT_FALSE(queue.push(audio(250'000, 5000))); // past the reserve even audio goes

    const TransportHealth health = queue.health();
    // Frames 4 and 5. Frame 0 came before the first key frame, and refused audio is not counted
    // here.
    EXPECT_EQ(health.droppedFrames, 2);
    EXPECT_EQ(health.queuedBytes, 1000 + 300 + 1000 + 1000);
    // From frame 3, the oldest left, to frame 7: 133'332 microseconds.
    EXPECT_NEAR(health.queuedSeconds, (7 * 33'333 - 3 * 33'333) / 1e6, 1e-9);
}

TEST(RtmpSendQueue, BoundsTheMediaTimeItHolds)
{
    // 300 frames are only 300 kB, so time alone is the bound. Frame 30 lies at 999'990
    // microseconds and still fits; frame 31 does not, nor do later key frames, as nothing is
    // popped.
    RtmpSendQueue queue({.maxBytes = 1 << 30, .maxSeconds = 1, .audioReserveBytes = 0});
    int accepted = 0;
    for (int frame = 0; frame < 300; ++frame)
        accepted += queue.push(video(frame, frame % 30 == 0)) ? 1 : 0;
    EXPECT_LE(queue.health().queuedSeconds, 1.0);
    EXPECT_LT(accepted, 40);
    EXPECT_GT(queue.health().droppedFrames, 250);
}

TEST(RtmpSendQueue, KeepsFormatsInOrderAndStartsAfterThemAtAKeyFrame)
{
    RtmpSendQueue queue;
    StreamFormat format;
    format.avcDecoderConfiguration = "avcC";
    EXPECT_TRUE(queue.push(video(0, true)));
    queue.pushFormat(format);
    EXPECT_FALSE(queue.push(video(1, false))); // belongs to the old configuration's frames
    EXPECT_TRUE(queue.push(video(2, true)));
    // Each pop() removes an item, so these lines depend on their order.
    ASSERT_TRUE(std::holds_alternative<EncodedPacket>(*queue.pop()));
    ASSERT_TRUE(std::holds_alternative<StreamFormat>(*queue.pop()));
    EXPECT_EQ(std::get<EncodedPacket>(*queue.pop()).dtsMicros, 2 * 33'333);
    EXPECT_FALSE(queue.pop());
}

TEST(RtmpSendQueue, AClosedQueueHoldsNothingAndTakesNothing)
{
    RtmpSendQueue queue;
    queue.push(video(0, true));
    queue.close();
    // A key frame, which an open queue would take.
    EXPECT_FALSE(queue.push(video(1, true)));
    EXPECT_FALSE(queue.pop());
    EXPECT_EQ(queue.health().queuedBytes, 0);
}

} // namespace
} // namespace olvo
