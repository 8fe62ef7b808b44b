// The count of the pictures a stream's viewers lost.
#include "streaming/session/LostPictures.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(LostPictures, AMixerDropCountsOnceAndAnOutputThatLeavesKeepsItsShare)
{
    LostPictures lost;
    const int mainMixer = 0;
    const int verticalMixer = 0;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    // The main mixer has dropped 100 pictures in the preview before going live.
    lost.sample(a, &mainMixer, 100, 0);
    lost.sample(b, &mainMixer, 100, 0);
    lost.sample(c, &verticalMixer, 5, 0);
    EXPECT_EQ(lost.total(), 0);

    // 40 more by the main mixer feeding two outputs: 40, not 80; each
    // output's own losses add.
    lost.sample(a, &mainMixer, 140, 3);
    lost.sample(b, &mainMixer, 140, 1000);
    lost.sample(c, &verticalMixer, 7, 0);
    EXPECT_EQ(lost.total(), 40 + 3 + 1000 + 2);

    // B leaves: what it lost stays counted.
    lost.leave(b);
    EXPECT_EQ(lost.total(), 1045);
    lost.sample(a, &mainMixer, 141, 3);
    EXPECT_EQ(lost.total(), 1046);

    // B comes back with a new connection counting from 0.
    lost.sample(b, &mainMixer, 141, 0);
    lost.sample(b, &mainMixer, 141, 4);
    EXPECT_EQ(lost.total(), 1050);

    // Every output leaves: the count stays.
    for (const QUuid& id : {a, b, c})
        lost.leave(id);
    EXPECT_EQ(lost.total(), 1050);

    // A mixer started again (its count back near 0) never lowers the total.
    lost.sample(a, &mainMixer, 2, 0);
    EXPECT_EQ(lost.total(), 1050);
    lost.sample(a, &mainMixer, 12, 0);
    EXPECT_EQ(lost.total(), 1060);

    lost.reset();
    EXPECT_EQ(lost.total(), 0);
}

} // namespace
} // namespace olvo
