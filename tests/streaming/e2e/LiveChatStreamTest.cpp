// A live session with chat, end to end: the studio model goes live to the
// test services' nginx with a Twitch destination whose chat comes from a
// loopback TLS WebSocket server speaking IRC. The messages reach the live
// controller, make a chat-spike moment in the session when they burst, and
// are drawn into the stream by the scene's chat source, as the stream's
// recording shows.
#include "streaming/chat/ChatTestServers.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "streaming/session/LiveSessionTestSupport.h"
#include "services/ToolRun.h"
#include "studio/RecordingPlayer.h"
#include "studio/StudioModel.h"
#include "support/FreshSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace olvo {
namespace {

using test::finish;
using test::runFor;
using test::waitUntil;

QString privmsg(const QString& author, const QString& text)
{
    return QStringLiteral(":%1!%1@%1.tmi.twitch.tv PRIVMSG #chan :%2\r\n").arg(author, text);
}

TEST(LiveChatStream, ABurstOfChatIsAMomentAndTheStreamShowsTheChat)
{
    ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
    test::clearSettingsOf(QStringLiteral("LiveChatStreamTest"));
    const test::TestCertificates& certificates = test::trustedTestCertificates();
    ASSERT_TRUE(certificates.valid);
    test::IrcTestServer chat(certificates.trustedServer);
    LiveSettings settings;
    settings.quality = LiveSettings::Quality::low;
    settings.frameRate = 10;
    settings.save();

    test::TempDir dir;
    std::map<QUuid, QString> keys;
    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<test::RecordingPlayer>(); };
    options.makeLive = [&] {
        LiveController::Options live;
        live.readStreamKey = [&keys](const QUuid& id) -> std::optional<QString> {
            if (const auto found = keys.find(id); found != keys.end())
                return found->second;
            return std::nullopt;
        };
        live.recordingsFolder = dir.path() + "/Recordings";
        live.minimumFreeBytes = 1;
        live.chat.twitch.endpoint = chat.url();
        return std::make_unique<LiveController>(live);
    };
    StudioModel model(options);
    LiveController& live = model.live();
    SessionMoments& session = model.session();

    // Chat in green on black, in the chat source's box.
    ChatWidgetStyle style;
    style.textColorHex = QStringLiteral("#00FF00");
    style.nicknameColorHex = QStringLiteral("#00FF00");
    style.theme = ChatWidgetTheme::text;
    style.showsPlatformBadge = false;
    style.disappearEffect = false;
    live.setChatStyle(style);
    const LiveSource chatSource = LiveSource::chatSource(0.06, 0.58, 1.0);
    LiveSource background;
    background.kind = LiveSource::Kind::color;
    background.colorHex = QStringLiteral("#000000");
    LiveScene scene;
    scene.sources = {chatSource, background};
    model.scenes().setCollection({{scene}, scene.id});

    StreamDestination twitch = StreamDestination::make(StreamDestination::Platform::twitch);
    twitch.url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(qEnvironmentVariable("OLVO_TEST_RTMP_PORT"));
    twitch.twitchChannel = QStringLiteral("chan");
    keys[twitch.id] = QStringLiteral("chat-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    finish(live.goLive({twitch}));
    ASSERT_EQ(live.phase(), LiveController::Phase::live);
    ASSERT_TRUE(live.isRecording());
    ASSERT_TRUE(chat.waitForLogin(0)) << "the composer reads the live destination's chat";
    EXPECT_EQ(chat.peers()[0]->received[1], "JOIN #chan");
    // Moments are cut from the file being written while live.
    EXPECT_EQ(model.momentRecordings().inProgress, live.vodURL(false));
    EXPECT_FALSE(model.momentRecordings().finished);
    // The file began while the destination connected.
    EXPECT_GT(live.liveOffset(), 0);
    EXPECT_EQ(model.momentRecordings().liveOffset, live.liveOffset());

    // A few messages are no burst.
    chat.sendText(privmsg("ann", "hello") + privmsg("bob", "hi there") + privmsg("cat", "first"));
    ASSERT_TRUE(waitUntil([&] { return live.chatMessages().size() == 3; }));
    EXPECT_EQ(live.chatMessages().front().author, "ann");
    EXPECT_TRUE(session.moments().isEmpty());

    // Six more at once are: one chat-spike moment on the live clock.
    QString burst;
    for (int n = 1; n <= 6; ++n)
        burst += privmsg(QStringLiteral("viewer%1").arg(n), QStringLiteral("WOW %1").arg(n));
    chat.sendText(burst);
    ASSERT_TRUE(waitUntil([&] { return live.chatMessages().size() == 9; }));
    ASSERT_EQ(session.moments().size(), 1);
    EXPECT_EQ(session.moments().front().origin, Moment::Origin::chatSpike);
    EXPECT_LE(session.moments().front().time, live.elapsed());
    EXPECT_EQ(model.scenes().chatMessages(), live.chatMessages());

    runFor(2500);
    finish(live.stopLive());
    EXPECT_EQ(live.phase(), LiveController::Phase::idle);
    // The chat of the ended stream stays; its client has left.
    EXPECT_EQ(live.chatMessages().size(), 9);
    EXPECT_TRUE(waitUntil([&] { return chat.peers()[0]->closed; }));
    ASSERT_TRUE(live.finished());
    ASSERT_TRUE(waitUntil([&] { return session.recording() == live.finished(); }));
    EXPECT_EQ(model.momentRecordings().finished, live.finished()->url);
    EXPECT_EQ(model.momentRecordings().format, LiveFormat::horizontal);
    EXPECT_EQ(model.momentRecordings().liveOffset, live.finished()->liveOffset);

    // The end of the recording: green chat lines in the chat source's box,
    // nothing green anywhere else.
    const QImage frame = test::lastFrameOf(live.finished()->url.toLocalFile());
    ASSERT_EQ(frame.size(), QSize(960, 540));
    const QRect box(int(0.06 * 960), int(0.58 * 540), int(0.64 * 960), int(0.30 * 540));
    const int inside = test::pixelsNear(frame, box, QColor(0, 255, 0), 90);
    EXPECT_GT(inside, 150);
    EXPECT_LT(test::pixelsNear(frame, QRect(0, 0, 960, 300), QColor(0, 255, 0), 90), 5);
    frame.save(QStringLiteral(OLVO_SCREENSHOT_DIR) + "/live-chat-stream-frame.png");

    // The chat-spike moment dropped on the timeline lands in the edit: a
    // clip cut from the stream's recording, appended after what is there.
    const QList<VideoClip> before = model.store().project().videoClips;
    finish(model.addMomentsToEdit({session.moments().front().id}));
    const QList<VideoClip>& after = model.store().project().videoClips;
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_FALSE(after.last().assetID.isEmpty());
    EXPECT_GT(after.last().timelineRange.duration, 1.0);
    finish(live.stopPreview());
}

} // namespace
} // namespace olvo
