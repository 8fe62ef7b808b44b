// The session's moments with a live clock the test moves: when moments may
// be added and where they land, the chat detector's feed, the pictures and
// what a new recording clears.
#include "streaming/moments/SessionMoments.h"

#include "support/FreshSettings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvo {
namespace {

class SessionMomentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("SessionMomentsTest"));
        live = std::make_unique<LiveController>();
        session = std::make_unique<SessionMoments>(
            *live, SessionMoments::Clock {[this] { return recording; }, [this] { return elapsed; }});
    }

    // Starts a recording at clock 0.
    void startRecording()
    {
        recording = true;
        elapsed = 0;
        session->setSampling(true);
    }

    static QImage picture(int shade)
    {
        QImage image(4, 3, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(shade, shade, shade));
        return image;
    }

    QList<double> times() const
    {
        QList<double> made;
        for (const Moment& moment : session->moments())
            made.append(moment.time);
        return made;
    }

    bool recording = false;
    double elapsed = 0;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<SessionMoments> session;
};

TEST_F(SessionMomentsTest, MomentsLandOnTheClockInOrderAndTwoSecondsApart)
{
    EXPECT_FALSE(session->addMoment(Moment::Origin::marked)); // not recording
    startRecording();
    elapsed = 200;
    struct Case {
        std::optional<double> at;
        std::optional<double> landsAt; // none: refused
    };
    const Case cases[] = {
        {50, 50},     {150, 150},  {100, 100}, // between the two
        {230, 200},                            // never later than the clock
        {198.1, std::nullopt},                 // 1.9 s from 200
        {-5, 0},                               // a time before the stream is its start
        {2, 2},                                // exactly 2 s from 0
        {std::nullopt, std::nullopt},          // now is 200 again
    };
    for (const Case& c : cases) {
        const std::optional<Moment> added = session->addMoment(Moment::Origin::marked, c.at);
        ASSERT_EQ(added.has_value(), c.landsAt.has_value()) << c.at.value_or(-1);
        if (!added)
            continue;
        EXPECT_EQ(added->time, *c.landsAt);
        EXPECT_EQ(added->leadIn, 30);
        EXPECT_EQ(added->leadOut, 15);
        EXPECT_FALSE(added->isQueued);
        EXPECT_EQ(session->lastAdded(), added);
    }
    EXPECT_EQ(times(), (QList<double> {0, 2, 50, 100, 150, 200}));

    const QList<Moment> before = session->moments();
    QSignalSpy changed(session.get(), &SessionMoments::momentsChanged);
    session->removeMoment(QUuid::createUuid());
    EXPECT_EQ(session->moments(), before);
    EXPECT_EQ(changed.count(), 1);
    session->removeMoment(before[2].id);
    EXPECT_EQ(times(), (QList<double> {0, 2, 100, 150, 200}));
}

TEST_F(SessionMomentsTest, ChatCountsOnlyWhileRecordingAndABurstNextToAMarkAddsNothing)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(session->noteChatMessage(start.addMSecs(i * 100)));
    EXPECT_TRUE(session->detector().recent().empty()); // not recording: never seen

    startRecording();
    elapsed = 60;
    ASSERT_TRUE(session->addMoment(Moment::Origin::marked));
    elapsed = 61;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(session->noteChatMessage(start.addMSecs(i * 100)));
    // The sixth completed a burst (the cooldown started) but lay within 2 s of the mark.
    EXPECT_TRUE(session->detector().lastFired().has_value());
    EXPECT_EQ(session->moments().size(), 1);

    // A burst after the cooldown, away from any mark, adds a chat spike now.
    elapsed = 120;
    std::optional<Moment> spike;
    for (int i = 0; i < 40 && !spike; ++i)
        spike = session->noteChatMessage(start.addSecs(60).addMSecs(i * 100));
    ASSERT_TRUE(spike);
    EXPECT_EQ(spike->origin, Moment::Origin::chatSpike);
    EXPECT_EQ(spike->time, 120);
}

TEST_F(SessionMomentsTest, ChatListsCountEachNewMessageOnceAlsoWhenTheListIsFull)
{
    startRecording();
    elapsed = 10;
    QList<ChatMessage> list;
    const auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            list.append(ChatMessage::received(StreamDestination::Platform::twitch, "a", "b"));
            if (list.size() > 200)
                list.removeFirst(); // the controller keeps the newest 200
        }
        session->noteChatMessages(list);
    };
    arrive(150);
    EXPECT_EQ(session->detector().recent().size(), 150u);
    session->noteChatMessages(list); // the same list again: nothing new
    EXPECT_EQ(session->detector().recent().size(), 150u);
    arrive(100); // the list is full now and shifts
    EXPECT_EQ(session->detector().recent().size(), 250u);
    arrive(3);
    EXPECT_EQ(session->detector().recent().size(), 253u);
    // A chat client's notice to the streamer is no viewer's message.
    list.append(ChatMessage::tooLongNotice(StreamDestination::Platform::twitch));
    session->noteChatMessages(list);
    EXPECT_EQ(session->detector().recent().size(), 253u);
    // The first burst made a chat spike.
    ASSERT_EQ(session->moments().size(), 1);
    EXPECT_EQ(session->moments()[0].origin, Moment::Origin::chatSpike);
}

TEST_F(SessionMomentsTest, ThumbnailsAreKeptWhileRecordingUpToNineHundred)
{
    session->addThumbnail(picture(1));
    EXPECT_TRUE(session->thumbnails().isEmpty());
    EXPECT_EQ(session->thumbnailAt(5), std::nullopt);

    startRecording();
    for (int i = 0; i < 901; ++i) {
        elapsed = 10 + i * 4;
        session->addThumbnail(picture(i % 256));
    }
    ASSERT_EQ(session->thumbnails().size(), SessionMoments::maxThumbnails);
    EXPECT_EQ(session->thumbnails().front().time, 14); // the oldest went
    struct Case {
        double at;
        double from; // the thumbnail's time
    };
    for (const Case& c : {Case {0, 14}, Case {14, 14}, Case {17.9, 14}, Case {18, 18}, Case {1e9, 3610}}) {
        const std::optional<QImage> image = session->thumbnailAt(c.at);
        ASSERT_TRUE(image) << c.at;
        const int index = int((c.from - 10) / 4);
        EXPECT_EQ(qGray(image->pixel(0, 0)), index % 256) << c.at;
    }
}

TEST_F(SessionMomentsTest, ANewRecordingClearsTheLastSessionButNotTheLastAddedMoment)
{
    startRecording();
    elapsed = 30;
    const std::optional<Moment> first = session->addMoment(Moment::Origin::marked);
    session->addThumbnail(picture(9));
    recording = false;
    session->setSampling(false);
    // Kept after the stream for the editor and the library.
    EXPECT_EQ(session->moments().size(), 1);
    EXPECT_EQ(session->thumbnails().size(), 1);
    EXPECT_FALSE(session->isSampling());

    QSignalSpy cleared(session.get(), &SessionMoments::momentsChanged);
    startRecording();
    session->setSampling(true); // again: nothing more
    EXPECT_TRUE(session->isSampling());
    EXPECT_TRUE(session->moments().isEmpty());
    EXPECT_TRUE(session->thumbnails().isEmpty());
    EXPECT_EQ(session->recording(), std::nullopt);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(session->lastAdded(), first);
}

TEST_F(SessionMomentsTest, TheClipFormatStartsHorizontal)
{
    EXPECT_EQ(session->clipFormat(), LiveFormat::horizontal);
    QSignalSpy changed(session.get(), &SessionMoments::clipFormatChanged);
    session->setClipFormat(LiveFormat::vertical);
    session->setClipFormat(LiveFormat::vertical);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(session->sampler().interval(), 4);
    EXPECT_EQ(session->sampler().height(), 96);
}

} // namespace
} // namespace olvo
