// The chat overlay composer on a real screen actor: its buffer bound, its
// listener, attaching the widget, styles, the prune loop, and the Twitch
// client it runs against the loopback IRC server.
#include "streaming/chat/ChatOverlayComposer.h"

#include "ChatTestServers.h"
#include "streaming/chat/ChatWidgetScreenObject.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenRenderer.h"

#include <QTest>
#include <QWebSocketProtocol>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <tuple>

namespace olvo {
namespace {

using test::IrcTestServer;

// Runs the composer on a real ScreenActor. The tests reach composer and screen through jobs on
// that actor, while the test's own thread waits or runs the loopback server's events.
class ChatOverlayComposerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_certificates = &test::trustedTestCertificates(); }

    void SetUp() override { actor = std::make_shared<ScreenActor>(QStringLiteral("test.composer.screen")); }
    void TearDown() override
    {
        // The composer goes first and on the actor, where the tests also use it; its widget may
        // still sit in the screen, so the children are then removed one by one from the back until
        // the root is empty.
        onActor([this] {
            composer.reset();
            while (!screen.root().children().empty())
                screen.removeChild(*screen.root().children().back());
        });
    }

    // The options are copied into the job. A test that needs a short interval or another endpoint
    // must pass it here, since the composer takes its options when it is constructed.
    void make(ChatOverlayComposer::Options options = {})
    {
        onActor([this, options] { composer = std::make_shared<ChatOverlayComposer>(options); });
    }

    // Queues the job and blocks until it has finished, which is why the tests' jobs may capture
    // locals by reference. The job's return value comes back to the calling thread.
    template <typename F>
    auto onActor(F job) -> decltype(job())
    {
        auto future = actor->run(std::move(job));
        // A void job has no result to fetch, so the choice must be made at compile time for both
        // kinds to build.
        if constexpr (std::is_void_v<decltype(job())>)
            future.waitForFinished();
        else
            return future.result();
    }

    // The number stands in both author and text, so a test can tell from the text which message
    // was kept or heard.
    static ChatMessage message(int n)
    {
        return ChatMessage::received(StreamDestination::Platform::twitch, QStringLiteral("user%1").arg(n),
                                     QStringLiteral("message %1").arg(n));
    }

    // Fills the fields for Twitch and YouTube whatever the platform is, so that the platform alone
    // decides which client runs. Tests that append messages by hand use custom or kick, which run
    // none.
    static StreamDestination destination(StreamDestination::Platform platform)
    {
        StreamDestination made = StreamDestination::make(platform);
        made.twitchChannel = QStringLiteral("chan");
        made.youtubeAPIKey = QStringLiteral("key");
        made.youtubeVideoID = QStringLiteral("video");
        return made;
    }

    static const test::TestCertificates* s_certificates;
    std::shared_ptr<ScreenActor> actor;
    // Shared by reference with the jobs; it must outlive the composer's last use of it, which
    // TearDown ensures by resetting the composer first.
    Screen screen;
    std::shared_ptr<ChatOverlayComposer> composer;
};

const test::TestCertificates* ChatOverlayComposerTest::s_certificates = nullptr;

TEST_F(ChatOverlayComposerTest, TheBufferKeepsFourTimesTheVisibleLinesAndTheListenerHearsEveryMessage)
{
    make();
    struct Case {
        qint64 visibleLines;
        int sent;
        int firstKept; // -1: none kept
        int kept;
    };
    for (const Case& c : {Case {5, 25, 6, 20}, Case {2, 25, 18, 8}, Case {0, 3, -1, 0}, Case {-4, 3, -1, 0}}) {
        std::vector<int> heard;
        onActor([&] {
            // The composer is reused for all cases; starting it again empties what the case before
            // left behind.
            composer->start(destination(StreamDestination::Platform::custom), screen, false, actor);
            ChatWidgetStyle style;
            style.visibleLines = c.visibleLines;
            composer->applyStyle(style);
            composer->onMessages = [&heard](const QList<ChatMessage>& batch) {
                // The part after the first space is the number: "message 17" gives 17.
                for (const ChatMessage& m : batch)
                    heard.push_back(m.text.section(' ', 1).toInt());
            };
            for (int n = 1; n <= c.sent; ++n)
                composer->appendChatMessage(message(n));
        });
        const QList<ChatMessage> kept = onActor([&] { return composer->messages(); });
        const QList<ChatMessage> shown = onActor([&] { return composer->widget().messages(); });
        ASSERT_EQ(kept.size(), c.kept) << c.visibleLines;
        EXPECT_EQ(shown, kept);
        // With nothing kept, front() and back() would have no element to return, so the -1 cases
        // stop at the size check.
        if (c.firstKept > 0) {
            EXPECT_EQ(kept.front().text, QStringLiteral("message %1").arg(c.firstKept));
            EXPECT_EQ(kept.back().text, QStringLiteral("message %1").arg(c.sent));
        }
        // Every message reached the listener, also those trimmed at once.
        ASSERT_EQ(int(heard.size()), c.sent);
        // Checks order as well as number: the message sent as n must be the one heard at index n -
        // 1.
        for (int n = 1; n <= c.sent; ++n)
            EXPECT_EQ(heard[std::size_t(n - 1)], n);
        // The listener refers to this round's local vector, so it is taken off before the vector
        // goes out of scope.
        onActor([&] { composer->onMessages = nullptr; });
    }
}

TEST_F(ChatOverlayComposerTest, AClientsNoticeReachesTheListenerButNeverTheWidget)
{
    make();
    QList<ChatMessage> heard;
    const ChatMessage notice = ChatMessage::tooLongNotice(StreamDestination::Platform::twitch);
    onActor([&] {
        composer->start(destination(StreamDestination::Platform::custom), screen, false, actor);
        composer->onMessages = [&heard](const QList<ChatMessage>& batch) { heard.append(batch); };
        // The notice sits between two ordinary messages, so the listener's order is tested too: it
        // hears message 1, notice, message 2, and then the notice sent alone, four in all.
        composer->appendChatMessages({message(1), notice, message(2)});
        composer->appendChatMessage(notice);
    });
    const QList<ChatMessage> shown = onActor([&] { return composer->widget().messages(); });
    ASSERT_EQ(heard.size(), 4);
    EXPECT_EQ(heard[1], notice);
    EXPECT_EQ(heard[3], notice);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, "message 1");
    EXPECT_EQ(shown[1].text, "message 2");
    // The notice is left out of the composer's own buffer as well, not just hidden by the widget.
    EXPECT_EQ(onActor([&] { return composer->messages(); }), shown);
    onActor([&] { composer->onMessages = nullptr; });
}

TEST_F(ChatOverlayComposerTest, ANewBoundAppliesFromTheNextMessage)
{
    make();
    onActor([&] {
        composer->start(destination(StreamDestination::Platform::kick), screen, false, actor);
        // Twenty messages fit the default style's bound, so all of them are still there when the
        // smaller style arrives.
        for (int n = 1; n <= 20; ++n)
            composer->appendChatMessage(message(n));
        ChatWidgetStyle style;
        style.visibleLines = 2;
        composer->widget().invalidateLayout();
        composer->applyStyle(style);
    });
    // Applying the style trims nothing by itself: the new bound is 4 × 2 = 8, yet 20 messages
    // remain until another one is appended.
    EXPECT_EQ(onActor([&] { return composer->messages().size(); }), 20);
    onActor([&] { composer->appendChatMessage(message(21)); });
    const QList<ChatMessage> kept = onActor([&] { return composer->messages(); });
    ASSERT_EQ(kept.size(), 8);
    // Message 21 brings the trim to eight, which leaves 14 to 21.
    EXPECT_EQ(kept.front().text, "message 14");
}

TEST_F(ChatOverlayComposerTest, StylesRedrawOnlyWhenTheyDiffer)
{
    make();
    // Whether the widget asks for a new picture after `style`, once a render
    // has taken the one it asked for before.
    const auto redrawsAfter = [&](const ChatWidgetStyle& style) {
        // Calls the actor directly because this job needs the GpuContext, which the jobs of
        // onActor do not take. Rendering first clears the pending request, so the flag read
        // afterwards can only come from applyStyle.
        return actor->run([&](GpuContext& context) {
                        ScreenRenderer renderer;
                        renderer.render(screen, context);
                        composer->applyStyle(style);
                        return composer->widget().isLayoutInvalid();
                    })
            .result();
    };
    onActor([&] {
        EXPECT_EQ(composer->widget().verticalAlignment(), VerticalAlignment::top);
        EXPECT_EQ(composer->widget().horizontalAlignment(), HorizontalAlignment::left);
        // The widget must be in the screen, or the render would not reach it and its layout would
        // stay invalid.
        composer->setAttached(true, screen);
    });
    // A default style equals the one the widget starts with. Below, seven lines cause a redraw the
    // first time and none the second time.
    EXPECT_FALSE(redrawsAfter(ChatWidgetStyle {}));
    ChatWidgetStyle lines;
    lines.visibleLines = 7;
    EXPECT_TRUE(redrawsAfter(lines));
    EXPECT_FALSE(redrawsAfter(lines));
    EXPECT_EQ(onActor([&] { return composer->widget().style().visibleLines; }), 7);
}

TEST_F(ChatOverlayComposerTest, AttachingAddsTheWidgetOnceAndStopBeforeAnyStartTouchesNothing)
{
    make();
    onActor([&] {
        // Stopping a composer that never started must not create a widget just to detach it, so
        // existingWidget is still null.
        composer->stop(screen);
        EXPECT_EQ(composer->existingWidget(), nullptr);
        EXPECT_TRUE(screen.root().children().empty());

        composer->setAttached(false, screen); // not attached: no call
        EXPECT_TRUE(screen.root().children().empty());
        composer->setAttached(true, screen);
        // The repeated call must not add a second child, as the count of one below shows.
        composer->setAttached(true, screen);
        EXPECT_TRUE(composer->isAttached());
        EXPECT_EQ(screen.root().children().size(), 1u);

        // A widget that has a parent already is let be, and counts as attached.
        composer->setAttached(false, screen);
        EXPECT_TRUE(screen.root().children().empty());
        // Puts the widget under another screen's root. Attaching must then neither move it nor add
        // it here, so this screen stays empty although isAttached is true.
        Screen other;
        other.addChild(composer->widgetPointer());
        composer->setAttached(true, screen);
        EXPECT_TRUE(composer->isAttached());
        EXPECT_TRUE(screen.root().children().empty());
        // Takes the widget out before the local screen ends, and leaves it without a parent for
        // the next attach.
        other.removeChild(composer->widget());

        composer->setAttached(true, screen);
        // Stop detaches the widget but keeps the object, so existingWidget still returns it.
        composer->stop(screen);
        EXPECT_FALSE(composer->isAttached());
        EXPECT_NE(composer->existingWidget(), nullptr);
    });
}

TEST_F(ChatOverlayComposerTest, DestinationsWithoutWhatTheirPlatformNeedsRunNoClient)
{
    make();
    struct Case {
        StreamDestination::Platform platform;
        QString channel, key, video;
        bool twitch, youtube;
    };
    using P = StreamDestination::Platform;
    // In the first three rows the one field the platform needs is empty and the others are filled,
    // so a client started from the wrong field would show. Facebook, kick and custom run no client
    // even with all three filled.
    const Case cases[] = {
        {P::youtube, "chan", "key", "", false, false}, {P::youtube, "chan", "", "video", false, false},
        {P::twitch, "", "key", "video", false, false}, {P::facebook, "chan", "key", "video", false, false},
        {P::kick, "chan", "key", "video", false, false}, {P::custom, "chan", "key", "video", false, false},
        // Blanks pass here: the client trims them and then does nothing.
        {P::youtube, "", " ", " ", false, true},
    };
    for (const Case& c : cases) {
        StreamDestination d = StreamDestination::make(c.platform);
        d.twitchChannel = c.channel;
        d.youtubeAPIKey = c.key;
        d.youtubeVideoID = c.video;
        onActor([&] {
            // Appended before the start so that the empty buffer and widget below prove that start
            // clears both.
            composer->appendChatMessage(message(1));
            composer->start(d, screen, false, actor);
            EXPECT_EQ(composer->hasTwitchClient(), c.twitch);
            EXPECT_EQ(composer->hasYouTubeClient(), c.youtube);
            EXPECT_TRUE(composer->messages().isEmpty());
            EXPECT_TRUE(composer->widget().messages().isEmpty());
            // Pruning belongs to the started composer, not to a client: it runs here for the
            // platforms without one too.
            EXPECT_TRUE(composer->isPruning());
        });
    }
}

TEST_F(ChatOverlayComposerTest, ThePruneLoopDropsExpiredMessagesFromTheWidgetOnly)
{
    ChatOverlayComposer::Options options;
    // A short interval, so that the waits below see a prune soon.
    options.pruneIntervalMs = 50;
    make(options);
    onActor([&] {
        composer->start(destination(StreamDestination::Platform::custom), screen, false, actor);
        ChatWidgetStyle style;
        style.messageLifetime = 3;
        composer->applyStyle(style);
        ChatMessage old = message(1);
        // Ten seconds old against a lifetime of three, so the first prune drops it, while message
        // 2 is fresh and stays.
        old.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        composer->appendChatMessage(old);
        composer->appendChatMessage(message(2));
    });
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return onActor([&] { return composer->widget().messages().size(); }) == 1; }));
    // The buffer keeps it and gives it back with the next message, until the next prune.
    EXPECT_EQ(onActor([&] { return composer->messages().size(); }), 2);
    // The widget is given the whole buffer again, the expired message included: three messages
    // until the next prune brings it down to two.
    onActor([&] { composer->appendChatMessage(message(3)); });
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return onActor([&] { return composer->widget().messages().size(); }) == 2; }));

    // Stopped: no more prunes, and a composer that is gone ends its loop.
    onActor([&] { composer->stop(screen); });
    EXPECT_FALSE(onActor([&] { return composer->isPruning(); }));
}

TEST_F(ChatOverlayComposerTest, ATwitchDestinationsMessagesReachTheWidgetAndARestartClosesTheFirstConnection)
{
    ASSERT_TRUE(s_certificates->valid);
    // The server lives on the test's thread and moves only while that thread runs events, which
    // waitForLogin and waitUntil do.
    IrcTestServer server(s_certificates->trustedServer);
    ChatOverlayComposer::Options options;
    options.twitch.endpoint = server.url();
    make(options);
    // Atomic because the listener adds to it on the actor while the test's thread reads it.
    std::atomic<int> heard = 0;
    onActor([&] {
        composer->onMessages = [&heard](const QList<ChatMessage>& batch) { heard += int(batch.size()); };
        composer->start(destination(StreamDestination::Platform::twitch), screen, false, actor);
    });
    ASSERT_TRUE(server.waitForLogin(0));
    // waitForLogin has seen at least two messages from the client, so index 1 exists; it must be
    // the JOIN with the channel's # added.
    EXPECT_EQ(server.peers()[0]->received[1], "JOIN #chan");
    // One WebSocket frame with two IRC lines must give two messages.
    server.sendText(":ann!ann@host PRIVMSG #chan :hello there\r\n:bob!bob@host PRIVMSG #chan :hi\r\n");
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return onActor([&] { return composer->widget().messages().size(); }) == 2; }));
    EXPECT_EQ(heard.load(), 2);
    const QList<ChatMessage> shown = onActor([&] { return composer->widget().messages(); });
    EXPECT_EQ(shown[0].author, "ann");
    EXPECT_EQ(shown[0].text, "hello there");

    onActor([&] { composer->start(destination(StreamDestination::Platform::twitch), screen, false, actor); });
    // A peer stays in the server's list after its connection closes, so index 0 is still the first
    // connection after the restart and index 1 becomes the second.
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[0]->closed; }));
    EXPECT_EQ(server.peers()[0]->closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));
    EXPECT_TRUE(onActor([&] { return composer->messages().isEmpty() && composer->widget().messages().isEmpty(); }));
    ASSERT_TRUE(server.waitForLogin(1));

    // A composer that is gone drops what its client still sends.
    onActor([&] { composer.reset(); });
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[1]->closed; }));
}

// A flood of 100,000 channel messages reaches the screen actor and the
// listener as a few batches, never more than one per delivery interval, and
// only the newest messages of it: what could never be shown is dropped first.
TEST_F(ChatOverlayComposerTest, AFloodArrivesInAFewBatchesOfItsNewestMessages)
{
    ASSERT_TRUE(s_certificates->valid);
    IrcTestServer server(s_certificates->trustedServer);
    ChatOverlayComposer::Options options;
    options.twitch.endpoint = server.url();
    options.deliveryIntervalMs = 200;
    make(options);
    // Needs no lock: the listener fills it on the actor, and the test reads it only inside actor
    // jobs.
    std::vector<QList<ChatMessage>> batches;
    onActor([&] {
        composer->onMessages = [&batches](const QList<ChatMessage>& batch) { batches.push_back(batch); };
        composer->start(destination(StreamDestination::Platform::twitch), screen, false, actor);
    });
    ASSERT_TRUE(server.waitForLogin(0));
    const int total = 100'000;
    const int perFrame = 10'000;
    QElapsedTimer clock;
    clock.start();
    for (int frame = 0; frame < total / perFrame; ++frame) {
        QString lines;
        for (int n = frame * perFrame; n < (frame + 1) * perFrame; ++n)
            lines += QStringLiteral(":u!u@h PRIVMSG #chan :message %1\r\n").arg(n);
        server.sendText(lines);
    }
    // Numbers start at 0, so the last is 99999. Dropping takes the oldest first, so this message
    // must arrive, and its arrival marks the end of the flood.
    const QString last = QStringLiteral("message %1").arg(total - 1);
    ASSERT_TRUE(IrcTestServer::waitUntil([&] {
        return onActor([&] { return !batches.empty() && batches.back().back().text == last; });
    }));
    // Taken after the last batch was seen, so it covers the whole time in which batches could be
    // delivered.
    const qint64 elapsed = clock.elapsed();
    // The three figures are read in one job, and the listener is taken off in the same job, so
    // that they describe the same moment.
    const auto [count, heard, dropped] = onActor([&] {
        qsizetype sum = 0;
        for (const QList<ChatMessage>& batch : batches) {
            EXPECT_LE(batch.size(), ChatMessage::newestKept);
            sum += batch.size();
        }
        composer->onMessages = nullptr;
        return std::tuple{batches.size(), sum, composer->droppedMessages()};
    });
    // With 1000 ms elapsed and an interval of 200 ms at most 1000 / 200 + 2 = 7 batches may come;
    // the extra two leave room for the rounded-down division and for a batch at the start.
    EXPECT_LE(qint64(count), elapsed / options.deliveryIntervalMs + 2);
    // No message may vanish uncounted: each of the 100,000 was either heard or counted as dropped.
    EXPECT_EQ(heard + dropped, total);
    // Follows from the batch bound: so many batches can carry at most count × newestKept messages,
    // and the rest must have been dropped.
    EXPECT_GE(dropped, total - qint64(count) * ChatMessage::newestKept);
    // The widget holds the newest of them, in order.
    const QList<ChatMessage> shown = onActor([&] { return composer->widget().messages(); });
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back().text, last);
}

} // namespace
} // namespace olvo
