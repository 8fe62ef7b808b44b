// The player without a sound server: exact seeks, their completions, item
// replacement and failure, and playing on the monotonic clock.
#include "platform/media/MediaPlayer.h"

#include "CountingComposition.h"
#include "platform/media/LargeDecoderGate.h"
#include "platform/media/MediaFixtures.h"
#include "platform/media/MediaTimes.h"
#include "platform/media/PlayerVideoWorker.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <random>
#include <vector>

namespace olvo {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<MediaPlayerItem> itemOf(const test::CountingComposition& made)
{
    return std::make_shared<MediaPlayerItem>(PlayerContent{made.composition, made.videoComposition, AudioMix{}});
}

// Records each seek's completion.
struct Completions {
    std::vector<int> order;
    std::map<int, bool> finished;
    MediaPlayer::SeekCompletion of(int id)
    {
        return [this, id](bool done) {
            order.push_back(id);
            finished[id] = done;
        };
    }
};

class MediaPlayerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(player.hasAudioDevice()) << "these tests run without a sound server"; }

    bool seekAndWait(double seconds)
    {
        bool done = false;
        bool finished = false;
        player.seek(MediaTime::fromSeconds(seconds), [&](bool f) {
            done = true;
            finished = f;
        });
        return QTest::qWaitFor([&] { return done; }, 5000) && finished;
    }

    MediaPlayer player;
};

TEST_F(MediaPlayerTest, AnExactSeekShowsTheFrameAtItsTarget)
{
    player.replaceCurrentItem(itemOf(test::countingComposition(2, test::GreyCompositor::factory())));
    struct Case {
        double target;
        int frame;        // the frame shown
        double clampedTo; // the player's time afterwards
    };
    const Case cases[] = {
        {0.5, 15, 0.5},
        {0.2, 6, 0.2},
        {7.0 / 30, 7, 7.0 / 30},
        {0.249, 7, 0.249}, // inside frame 7
        {1.99, 59, 1.99},
        {-1, 0, 0},
        {5, 59, 2}, // past the end: the last frame
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(seekAndWait(c.target)) << c.target;
        EXPECT_EQ(test::frameNumber(player.currentFrame()), c.frame) << c.target;
        EXPECT_EQ(player.currentFrameTime(), MediaTime(c.frame, 30)) << c.target;
        EXPECT_NEAR(player.currentTime().seconds(), c.clampedTo, 1.0 / 600) << c.target;
    }
}

TEST_F(MediaPlayerTest, ScrubsAroundAPausedPlayheadShowTheFramesAtTheirTargets)
{
    const test::CountingComposition made = test::countingComposition(3, test::GreyCompositor::factory());
    player.replaceCurrentItem(itemOf(made));
    ASSERT_TRUE(seekAndWait(1.5));
    // Back and forth within a second of the paused playhead, while the
    // frames around it are being held and after.
    std::vector<int> scrub;
    for (int frame = 16; frame <= 74; frame += 2)
        scrub.push_back(frame);
    std::shuffle(scrub.begin(), scrub.end(), std::mt19937(9));
    for (int frame : scrub) {
        ASSERT_TRUE(seekAndWait(frame / 30.0 + 0.01)) << frame;
        EXPECT_EQ(test::frameNumber(player.currentFrame()), frame);
        if (frame % 3 == 0)
            QTest::qWait(20);
    }

    // An item built again from the same media carries on from the decoders
    // and frames of the one it replaces.
    player.replaceCurrentItem(itemOf(made));
    for (int frame : {44, 45, 20, 70, 89, 5}) {
        ASSERT_TRUE(seekAndWait(frame / 30.0 + 0.01)) << frame;
        EXPECT_EQ(test::frameNumber(player.currentFrame()), frame);
    }
}

TEST_F(MediaPlayerTest, EachSeekCompletesOnceAndOnlyTheNewestOfWaitingOnesIsShown)
{
    test::GreyCompositor::Behaviour slow;
    slow.delay = 150ms;
    std::atomic<bool> firstBegun = false;
    slow.began = [&](const MediaTime& time) {
        if (std::abs(time.seconds() - 1.0) < 0.02)
            firstBegun = true;
    };
    player.replaceCurrentItem(itemOf(test::countingComposition(2, test::GreyCompositor::factory(slow))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.currentFrame().isNull(); }, 5000));

    Completions completions;
    player.seek(MediaTime::fromSeconds(1.0), completions.of(1));
    // The next two arrive while the first one's frame is being drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstBegun.load(); }, 5000));
    player.seek(MediaTime::fromSeconds(1.2), completions.of(2)); // waits, then is replaced
    player.seek(MediaTime::fromSeconds(1.4), completions.of(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions.order.size() == 3; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(completions.order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(completions.finished[1]);
    EXPECT_FALSE(completions.finished[2]) << "replaced before it began";
    EXPECT_TRUE(completions.finished[3]);
    EXPECT_EQ(test::frameNumber(player.currentFrame()), 42);
}

TEST_F(MediaPlayerTest, ANewItemEndsSeeksInFlightAndStartsAtItsBeginning)
{
    test::GreyCompositor::Behaviour slow;
    slow.delay = 150ms;
    player.replaceCurrentItem(itemOf(test::countingComposition(2, test::GreyCompositor::factory(slow))));
    Completions completions;
    player.seek(MediaTime::fromSeconds(1.5), completions.of(1));

    auto item = itemOf(test::countingComposition(1, test::GreyCompositor::factory()));
    player.replaceCurrentItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions.order.size() == 1; }, 5000));
    EXPECT_FALSE(completions.finished[1]);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->status() == MediaPlayerItem::Status::readyToPlay; }, 5000));
    EXPECT_EQ(player.currentFrameTime(), MediaTime(0, 30));
    EXPECT_EQ(test::frameNumber(player.currentFrame()), 0);
    EXPECT_EQ(player.currentItem(), item.get());
}

TEST_F(MediaPlayerTest, AFrameThatCannotBeRenderedFailsTheItem)
{
    test::GreyCompositor::Behaviour failing;
    failing.failFrom = MediaTime(1, 2);
    auto item = itemOf(test::countingComposition(1, test::GreyCompositor::factory(failing)));
    std::vector<MediaPlayerItem::Status> statuses;
    QObject::connect(item.get(), &MediaPlayerItem::statusChanged, [&](MediaPlayerItem::Status s) { statuses.push_back(s); });
    player.replaceCurrentItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->status() == MediaPlayerItem::Status::readyToPlay; }, 5000));
    EXPECT_FALSE(seekAndWait(0.6)) << "the frame at 0.6 s fails";
    EXPECT_EQ(item->status(), MediaPlayerItem::Status::failed);
    EXPECT_EQ(item->error(), QStringLiteral("frame refused"));
    EXPECT_FALSE(seekAndWait(0.1)) << "a failed item shows nothing more";
    EXPECT_EQ(statuses, (std::vector{MediaPlayerItem::Status::readyToPlay, MediaPlayerItem::Status::failed}));
}

TEST_F(MediaPlayerTest, WithoutASoundDeviceItPlaysOnTheMonotonicClockAndPausesAtTheEnd)
{
    player.replaceCurrentItem(itemOf(test::countingComposition(0.6, test::GreyCompositor::factory())));
    std::vector<double> observed;
    const int token = player.addPeriodicTimeObserver(MediaTime(30, 600), [&](const MediaTime& t) { observed.push_back(t.seconds()); });
    int frameChanges = 0;
    QObject::connect(&player, &MediaPlayer::frameChanged, [&] { ++frameChanges; });

    player.play();
    EXPECT_EQ(player.rate(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.rate() == 0; }, 5000)) << "the player did not stop at the end";
    EXPECT_EQ(player.currentTime(), MediaTime::fromSeconds(0.6));
    // The last frame is shown at the end even when a busy machine dropped it
    // while playing; it arrives from the render thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::frameNumber(player.currentFrame()) == 17; }, 5000))
        << "the last frame stays";
    // Video follows the clock: a loaded machine may drop frames, so only ask
    // that the picture moved while playing and the observer kept reporting.
    EXPECT_GE(frameChanges, 2) << "the picture moved while playing";
    ASSERT_GE(observed.size(), 3u);
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
    player.removeTimeObserver(token);
    const size_t reports = observed.size();
    QTest::qWait(150);
    EXPECT_EQ(observed.size(), reports) << "a removed observer is not called";
}

TEST_F(MediaPlayerTest, TheClockStartsOnceTheFirstFramesOfPlayAreRenderedAhead)
{
    // Each frame takes longer than its time: a busy machine.
    const auto renders = std::make_shared<std::atomic<int>>(0);
    test::GreyCompositor::Behaviour slow;
    slow.delay = 40ms;
    slow.renders = renders;
    player.replaceCurrentItem(itemOf(test::countingComposition(2, test::GreyCompositor::factory(slow))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.currentFrame().isNull(); }, 5000));
    // The renders of the first frames of play count from the paused frame:
    // some are rendered while the player sits still before play is pressed.
    const int before = *renders;
    QTest::qWait(300); // as when play is pressed after a look

    std::vector<int> shown;
    QObject::connect(&player, &MediaPlayer::frameChanged, [&] { shown.push_back(test::frameNumber(player.currentFrame())); });
    player.play();
    int rendersWhenTheClockMoved = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (player.currentTime() > MediaTime::zero() && rendersWhenTheClockMoved < 0)
            rendersWhenTheClockMoved = *renders;
        return rendersWhenTheClockMoved >= 0;
    }, 5000));
    EXPECT_GE(rendersWhenTheClockMoved - before, 5) << "the clock ran before the first frames were rendered";
    // The picture then moves on from the first frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty() && shown.back() >= 5; }, 5000));
    player.pause();
    EXPECT_LE(shown.front(), 2) << "the picture jumped at the start of play";
}

// A frame whose render stalls (a busy machine) holds back no frame rendered
// before it: those are shown as the clock reaches them.
TEST_F(MediaPlayerTest, FramesRenderedAheadAreShownWhileALaterOneStalls)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::GreyCompositor::Behaviour stalling;
    stalling.began = [released](const MediaTime& time) {
        if (time == MediaTime(8, 30))
            released.wait();
    };
    player.replaceCurrentItem(itemOf(test::countingComposition(2, test::GreyCompositor::factory(stalling))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.currentFrame().isNull(); }, 5000));
    player.play();
    const bool reached = QTest::qWaitFor([&] { return test::frameNumber(player.currentFrame()) == 7; }, 5000);
    const int shown = test::frameNumber(player.currentFrame());
    release.set_value();
    player.pause();
    EXPECT_TRUE(reached) << "the picture stood at frame " << shown << " while frame 8 rendered";
}

} // namespace
} // namespace olvo

namespace olvo {
namespace {

// The player's pictures on a clock the test sets, over the counting
// composition with a second track that shows `source` from 1.5 s on.
struct WorkerOnATestClock {
    test::CountingComposition made = test::countingComposition(2, test::GreyCompositor::factory());
    std::atomic<double> clock{0.2};
    std::mutex mutex;
    int64_t latest = -1; // the frame index reported last
    int latestPicture = -1; // the number of the source frame it shows
    std::unique_ptr<media_detail::PlayerVideoWorker> worker;

    // `largePictures`: pictures of more pixels than this are large.
    WorkerOnATestClock(const test::CountingVideo& video, const MediaTimeRange& source,
        int64_t largePictures = AssetFrameReader::largePicturePixels)
    {
        const auto asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
        made.composition->addTrack(MediaType::video)->insertTimeRange(source, asset, 1, MediaTime(3, 2));
        media_detail::PlayerVideoWorker::Callbacks callbacks;
        callbacks.clock = [this] { return clock.load(); };
        callbacks.report = [this](media_detail::PlayerVideoWorker::Report report) {
            std::lock_guard lock(mutex);
            if (report.frame && !report.ahead) {
                latest = int64_t(std::llround(report.time.seconds() * 30));
                latestPicture = test::frameNumber(*report.frame);
            }
        };
        media_detail::PlayerVideoWorker::Options options;
        options.frames.decoding.largePictures = largePictures;
        options.openAhead = MediaTime(1, 1);
        options.framesAhead = 1;
        worker = std::make_unique<media_detail::PlayerVideoWorker>(options, std::move(callbacks));
        worker->setContent(std::make_shared<PlayerContent>(PlayerContent{made.composition, made.videoComposition, AudioMix{}}),
                           1, MediaTime::zero());
        worker->setPlaying(true, MediaTime::zero());
    }

    bool reported(int64_t index)
    {
        return QTest::qWaitFor([&] {
            std::lock_guard lock(mutex);
            return latest == index;
        }, 10000);
    }
};

// A source that starts within a second of the frames rendered is opened
// (and its first frame read) ahead, one further away is not.
TEST(PlayerVideoWorkerTest, ASourceStartingSoonIsOpenedBeforeItsStart)
{
    test::CountingVideo other;
    other.seconds = 1;
    WorkerOnATestClock playing(other, MediaTimeRange::fromSeconds(0, 0.5));
    media_detail::PlayerVideoWorker& worker = *playing.worker;
    std::atomic<double>& clock = playing.clock;
    const auto reported = [&](int64_t index) { return playing.reported(index); };

    // At 0.2 s the source starting at 1.5 s is more than a second away.
    ASSERT_TRUE(reported(6));
    EXPECT_EQ(worker.decodersOpenedAhead(), 0);
    // At 0.7 s it is not: it is opened while the clock stands before it.
    clock = 0.7;
    ASSERT_TRUE(reported(21));
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.decodersOpenedAhead() == 1; }, 10000));
    EXPECT_EQ(worker.decodersOpenedAhead(), 1);
}

// Every picture counts as large here: the source the player opens ahead
// (on a thread of its own) is open alongside the one it shows, as both read
// for the player; a frame grab of the same file closes both between the
// player's reads, and the player's next frames open them again.
TEST(PlayerVideoWorkerTest, TheDecodersOfLargePicturesOfOnePlayerStayOpenTogetherUntilAFrameGrab)
{
    test::CountingVideo other;
    other.seconds = 1;
    WorkerOnATestClock playing(other, MediaTimeRange::fromSeconds(0, 0.5), 0);
    const media_detail::LargeDecoderGate& gate = media_detail::LargeDecoderGate::instance();
    playing.clock = 0.7;
    ASSERT_TRUE(playing.reported(21));
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing.worker->decodersOpenedAhead() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.openMembers() == 2; }, 10000)) << gate.openMembers();

    AssetFrameReader::Options large;
    large.largePictures = 0;
    AssetFrameReader grab(playing.made.composition->tracks(MediaType::video).front()->segments().front().asset, 1, large);
    EXPECT_EQ(test::frameNumber(grab.frameAt(test::frameTime(10))), 10);
    EXPECT_EQ(gate.openMembers(), 1); // the grab's

    playing.clock = 1.6;
    ASSERT_TRUE(playing.reported(48));
    std::lock_guard lock(playing.mutex);
    EXPECT_EQ(playing.latestPicture, 48);
    EXPECT_FALSE(grab.isOpen());
}

// The clock reaches a source while its opening ahead is still under way
// (its first frame lies a long group of pictures after its key frame): the
// frame there is read from the decoder being opened, not from a second one
// the read would open and decode up to it all over again.
TEST(PlayerVideoWorkerTest, AFrameAtASourceBeingOpenedAheadWaitsForThatDecoder)
{
    test::CountingVideo slow;
    slow.size = QSize(640, 360);
    slow.seconds = 10;
    slow.gop = 300;
    WorkerOnATestClock playing(slow, MediaTimeRange::fromSeconds(9.4, 0.5));
    playing.clock = 0.7;
    ASSERT_TRUE(playing.reported(21));
    playing.clock = 1.6;
    ASSERT_TRUE(playing.reported(48));
    EXPECT_EQ(playing.worker->decodersOpenedAhead(), 1);
}

} // namespace
} // namespace olvo

namespace olvo {
namespace {

// Each frame takes four frame durations to render (the clock, which the test
// keeps, moves on by that much as each render begins, and the render takes
// at least as long): a machine too busy to render every frame. The frames
// shown are the ones due when they are shown, not frames the clock has long
// passed.
TEST(PlayerVideoWorkerTest, RenderingSlowerThanTheClockShowsFramesOnTime)
{
    constexpr int framesPerRender = 4;
    std::atomic<double> clock{0};
    test::GreyCompositor::Behaviour slow;
    slow.began = [&](const MediaTime&) {
        double now = clock.load();
        while (!clock.compare_exchange_weak(now, now + framesPerRender / 30.0)) {
        }
    };
    slow.delay = std::chrono::milliseconds(1000 * framesPerRender / 30 + 5);
    const test::CountingComposition made = test::countingComposition(2, test::GreyCompositor::factory(slow));

    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> shown; // the frame reported, the frame due then
    media_detail::PlayerVideoWorker::Callbacks callbacks;
    callbacks.clock = [&] { return clock.load(); };
    callbacks.report = [&](media_detail::PlayerVideoWorker::Report report) {
        std::lock_guard lock(mutex);
        if (report.frame && !report.ahead)
            shown.emplace_back(std::llround(report.time.seconds() * 30), int64_t(std::floor(clock.load() * 30 + 1e-6)));
    };
    media_detail::PlayerVideoWorker worker({}, std::move(callbacks));
    worker.setContent(std::make_shared<PlayerContent>(PlayerContent{made.composition, made.videoComposition, AudioMix{}}),
                      1, MediaTime::zero());
    worker.setPlaying(true, MediaTime::zero());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return !shown.empty() && shown.back().first >= 45;
    }, 20000));
    worker.setPlaying(false, MediaTime::fromSeconds(clock.load()));

    std::lock_guard lock(mutex);
    // The first renders tell how long a render takes.
    ASSERT_GT(shown.size(), 6u);
    for (std::size_t i = 3; i < shown.size(); ++i)
        EXPECT_GE(shown[i].first, shown[i].second - 1) << "frame " << shown[i].first << " shown when frame "
                                                        << shown[i].second << " was due";
}

} // namespace
} // namespace olvo

namespace olvo {
namespace {

// Paused, once the player sits still, the first frames of play are rendered
// ahead, so that play finds them at hand and its clock can start at once.
TEST(PlayerVideoWorkerTest, ThePausedPlayerRendersTheFirstFramesOfPlayAhead)
{
    const auto renders = std::make_shared<std::atomic<int>>(0);
    test::GreyCompositor::Behaviour counted;
    counted.renders = renders;
    const test::CountingComposition made = test::countingComposition(2, test::GreyCompositor::factory(counted));

    std::atomic<int> rendersWhenPrerolled{-1};
    media_detail::PlayerVideoWorker::Callbacks callbacks;
    callbacks.clock = [] { return 0.0; };
    callbacks.report = [](media_detail::PlayerVideoWorker::Report) {};
    callbacks.prerolled = [&](uint64_t) { rendersWhenPrerolled = renders->load(); };
    media_detail::PlayerVideoWorker::Options options;
    media_detail::PlayerVideoWorker worker(options, std::move(callbacks));
    worker.setContent(std::make_shared<PlayerContent>(PlayerContent{made.composition, made.videoComposition, AudioMix{}}),
                      1, MediaTime::zero());
    // The paused frame and the prerolled ones after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *renders >= 1 + options.prerollFrames; }, 10000))
        << "rendered while paused: " << *renders;
    const int beforePlay = *renders;
    worker.setPlaying(true, MediaTime::zero());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rendersWhenPrerolled >= 0; }, 10000));
    // At most the one frame more that play renders ahead as it begins.
    EXPECT_LE(rendersWhenPrerolled - beforePlay, 1);
    worker.setPlaying(false, MediaTime::zero());
}

} // namespace
} // namespace olvo
