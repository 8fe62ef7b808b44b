// The player on the test services' sound server: the audio output is the
// clock, the time observer follows it and the pictures follow the sound.
#include "platform/media/MediaPlayer.h"

#include "CountingComposition.h"
#include "platform/media/MediaFixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace olvo {
namespace {

class MediaPlayerClockTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "needs the test services' sound server";
        MediaPlayer::Options options;
        options.audio.latency = 0.15; // roomy: other tests load the machine meanwhile
        player = std::make_unique<MediaPlayer>(options);
        ASSERT_TRUE(player->hasAudioDevice());
        made = test::countingComposition(3, test::GreyCompositor::factory(), true);
        item = std::make_shared<MediaPlayerItem>(PlayerContent{made.composition, made.videoComposition, AudioMix{}});
        player->replaceCurrentItem(item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->status() == MediaPlayerItem::Status::readyToPlay; }, 5000));
    }

    test::CountingComposition made;
    std::shared_ptr<MediaPlayerItem> item;
    std::unique_ptr<MediaPlayer> player;
};

TEST_F(MediaPlayerClockTest, TheTimeObserverAdvancesWhilePlayingAndStandsWhilePaused)
{
    std::vector<double> observed;
    player->addPeriodicTimeObserver(MediaTime(30, 600), [&](const MediaTime& t) { observed.push_back(t.seconds()); });
    // The pictures follow the clock: each shown frame is within a few frames
    // of the time when it is seen.
    int checked = 0;
    int behind = 0;
    QObject::connect(player.get(), &MediaPlayer::frameChanged, [&] {
        const double now = player->currentTime().seconds() * 30;
        if (player->rate() != 0 && now > 1) {
            ++checked;
            if (std::abs(test::frameNumber(player->currentFrame()) - now) > 4)
                ++behind;
        }
    });

    player->play();
    // A new stream's sound (and the clock with it) may take a moment to set in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !observed.empty() && observed.back() > 1.0; }, 8000))
        << "the time stands at " << (observed.empty() ? -1 : observed.back());
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
    EXPECT_GT(checked, 10);
    EXPECT_LE(behind, checked / 10) << "frames lag the sound";

    player->pause();
    const double paused = player->currentTime().seconds();
    const size_t reports = observed.size();
    QTest::qWait(300);
    ASSERT_GT(observed.size(), reports) << "the observer reports while paused too";
    EXPECT_EQ(observed.back(), paused);
    EXPECT_NEAR(test::frameNumber(player->currentFrame()), paused * 30, 2);
}

TEST_F(MediaPlayerClockTest, PlayingResumesFromASeekTarget)
{
    bool done = false;
    player->seek(MediaTime::fromSeconds(2.0), [&](bool) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(test::frameNumber(player->currentFrame()), 60);
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime().seconds() > 2.3; }, 8000));
    EXPECT_LT(player->currentTime().seconds(), 3.0 + 1e-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rate() == 0; }, 8000)) << "no pause at the end";
    EXPECT_EQ(player->currentTime(), item->duration());
}

} // namespace
} // namespace olvo
