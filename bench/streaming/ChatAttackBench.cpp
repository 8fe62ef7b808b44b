// Hostile chat servers against the chat overlay composer and its clients,
// with the GUI thread doing what the live controller and the scene engine do
// with each delivery (the newest 200 kept, the chat drawn at a 640 × 360
// source box). Per attack: how it ended, the peak memory of the process
// (VmHWM), how often the GUI thread was handed chat, the longest it worked on
// one delivery (the GUI thread's whole share of the chat), the longest gap
// between the ticks of a 10 ms timer on it until the composer is stopped (the
// test servers also run on the GUI thread, so that gap counts their work
// too: it is an upper bound), and how long the stop kept it waiting.
//
//   olvo-bench-streaming-chat-attacks               every attack, each in a process of its own
//   olvo-bench-streaming-chat-attacks ATTACK [S]    one attack for S seconds (default 15)
//
// The servers are the chat tests' own loopback stand-ins, with a
// certificate authority made for the run.
#include "streaming/chat/ChatOverlayComposer.h"
#include "streaming/chat/ChatWidgetScreenObject.h"
#include "streaming/chat/WebSocketFrameReader.h"
#include "streaming/chat/YouTubeChatPage.h"

#include "ChatTestServers.h"

#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include "support/AttackFigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <map>

namespace {

using namespace olvo;
using test::DataApiTestServer;
using test::IrcTestServer;
using test::RawWebSocketTestServer;

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The GUI thread's side: the newest 200 and a drawing per delivery.
struct GuiSide {
    QList<ChatMessage> kept;
    qint64 deliveries = 0;
    qint64 longestDrawMs = 0;
    QElapsedTimer firstDelivery;
    qint64 lastDeliveryMs = 0;
    bool sawAfter = false; // a message "after" came

    GuiSide()
    {
        // The fonts are loaded once, before any attack.
        ChatWidgetScreenObject::renderImage({ChatMessage::received(StreamDestination::Platform::twitch, "warm", "up")},
                                            ChatWidgetStyle{}, QSizeF(640, 360));
    }

    void take(const QList<ChatMessage>& batch)
    {
        QElapsedTimer clock;
        clock.start();
        if (deliveries++ == 0)
            firstDelivery.start();
        else
            lastDeliveryMs = firstDelivery.elapsed();
        kept.append(batch);
        for (const ChatMessage& message : batch)
            sawAfter = sawAfter || message.text == QLatin1String("after");
        if (kept.size() > ChatMessage::newestKept)
            kept.remove(0, kept.size() - ChatMessage::newestKept);
        const QImage picture = ChatWidgetScreenObject::renderImage(kept, ChatWidgetStyle{}, QSizeF(640, 360));
        longestDrawMs = std::max(longestDrawMs, clock.elapsed());
        (void)picture;
    }
};

QByteArray privmsgLines(int from, int count, const QByteArray& text = {})
{
    QByteArray lines;
    for (int n = from; n < from + count; ++n)
        lines += ":u!u@h PRIVMSG #chan :" + (text.isEmpty() ? "message " + QByteArray::number(n) : text) + "\r\n";
    return lines;
}

struct Outcome {
    QString ended;     // how the attack ended for the client
    qint64 sent = 0;   // what the server sent, in bytes (or requests)
    QString sentUnit = QStringLiteral("MB sent");
    qint64 longestGapMs = 0; // the GUI thread's, until the composer is stopped
    qint64 stopMs = 0;       // how long the GUI thread waited for the composer to stop
};

// Ticks on the GUI thread from before the attack.
bench::Heartbeat* heartbeat = nullptr;

// Stops the composer on its actor while the GUI thread waits, as the
// controller does: the GUI thread's figures are taken before it.
void stopComposer(ScreenActor& actor, std::shared_ptr<ChatOverlayComposer>& composer, Screen& screen, Outcome& outcome)
{
    outcome.longestGapMs = heartbeat->longestBlockMs();
    QElapsedTimer clock;
    clock.start();
    actor.run([&] {
             composer->onMessages = nullptr;
             composer->stop(screen);
             composer.reset();
         })
        .waitForFinished();
    outcome.stopMs = clock.elapsed();
}

// Runs the composer with a Twitch client against `url` while `attack`
// drives the server, for `seconds`.
template <typename Server>
Outcome runTwitch(Server& server, const QUrl& url, GuiSide& gui, int seconds,
                  const std::function<void(Server&)>& attack, const std::function<bool()>& connected)
{
    auto actor = std::make_shared<ScreenActor>(QStringLiteral("bench.chat.screen"));
    Screen screen;
    ChatOverlayComposer::Options options;
    options.twitch.endpoint = url;
    std::shared_ptr<ChatOverlayComposer> composer;
    actor->run([&] {
             composer = std::make_shared<ChatOverlayComposer>(options);
             composer->onMessages = [&gui](const QList<ChatMessage>& batch) {
                 QMetaObject::invokeMethod(qApp, [&gui, batch] { gui.take(batch); }, Qt::QueuedConnection);
             };
             StreamDestination destination = StreamDestination::make(StreamDestination::Platform::twitch);
             destination.twitchChannel = QStringLiteral("chan");
             composer->start(destination, screen, false, actor);
         })
        .waitForFinished();
    attack(server);
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    while (clock.elapsed() < seconds * 1000) {
        spin(100);
        if (!connected() && outcome.ended.isEmpty())
            outcome.ended = QStringLiteral("closed after %1 s").arg(double(clock.elapsed()) / 1000, 0, 'f', 1);
    }
    if (outcome.ended.isEmpty())
        outcome.ended = QStringLiteral("still open");
    stopComposer(*actor, composer, screen, outcome);
    spin(50);
    return outcome;
}

Outcome runYouTube(DataApiTestServer& server, GuiSide& gui, int seconds)
{
    YouTubeChatClient::Settings settings;
    settings.apiBase = server.url();
    settings.pacing = {0.2, 1, 0.5, 0.5, 2};
    auto actor = std::make_shared<ScreenActor>(QStringLiteral("bench.chat.screen"));
    Screen screen;
    ChatOverlayComposer::Options options;
    options.youtube = settings;
    std::shared_ptr<ChatOverlayComposer> composer;
    actor->run([&] {
             composer = std::make_shared<ChatOverlayComposer>(options);
             composer->onMessages = [&gui](const QList<ChatMessage>& batch) {
                 QMetaObject::invokeMethod(qApp, [&gui, batch] { gui.take(batch); }, Qt::QueuedConnection);
             };
             StreamDestination destination = StreamDestination::make(StreamDestination::Platform::youtube);
             destination.youtubeAPIKey = QStringLiteral("key");
             destination.youtubeVideoID = QStringLiteral("video");
             composer->start(destination, screen, false, actor);
         })
        .waitForFinished();
    spin(seconds * 1000);
    Outcome outcome{QStringLiteral("%1 requests").arg(server.requests().size()), server.endlessBytesSent()};
    stopComposer(*actor, composer, screen, outcome);
    spin(50);
    return outcome;
}

// A page of `items` messages ("message N", or `text` when given).
QByteArray page(int items, const QByteArray& token = "t", const QByteArray& text = {})
{
    QByteArray body = "{\"nextPageToken\":\"" + token + "\",\"pollingIntervalMillis\":200,\"items\":[";
    for (int i = 0; i < items; ++i) {
        if (i)
            body += ',';
        body += "{\"snippet\":{\"displayMessage\":\"" + (text.isEmpty() ? "message " + QByteArray::number(i) : text) +
                "\"},\"authorDetails\":{\"displayName\":\"viewer\"}}";
    }
    return body + "]}";
}

// The lengths of one long message without a break, by name.
const std::map<QString, int> longMessages{{"50k", 50'000}, {"200k", 200'000}, {"1m", 1'000'000}, {"2m", 2'000'000},
                                          {"5m", 5'000'000}};

const QByteArray liveVideo = R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":"chat-1"}}]})";

Outcome attack(const QString& name, GuiSide& gui, int seconds)
{
    const test::TestCertificates& certificates = test::trustedTestCertificates();
    const auto ircAttack = [&](std::function<void(IrcTestServer&)> send) {
        IrcTestServer server(certificates.trustedServer);
        return runTwitch<IrcTestServer>(
            server, server.url(), gui, seconds,
            [&](IrcTestServer& s) {
                if (s.waitForLogin(0))
                    send(s);
            },
            [&] { return !server.peers().empty() && !server.peers()[0]->closed; });
    };
    const auto rawAttack = [&](std::function<void(RawWebSocketTestServer&)> send) {
        RawWebSocketTestServer server(certificates.trustedServer);
        Outcome outcome = runTwitch<RawWebSocketTestServer>(
            server, server.url(), gui, seconds,
            [&](RawWebSocketTestServer& s) {
                if (s.waitForClient() && IrcTestServer::waitUntil([&] { return s.texts().size() >= 2; }))
                    send(s);
            },
            [&] { return !server.clientGone(); });
        outcome.sent = server.bytesSent();
        return outcome;
    };
    const auto youtubeAttack = [&](std::function<DataApiTestServer::Answer(int)> answer) {
        int chatRequests = 0;
        DataApiTestServer server([&](const DataApiTestServer::Request& request) -> DataApiTestServer::Answer {
            if (request.path.endsWith(QLatin1String("/videos")))
                return {200, liveVideo};
            return answer(++chatRequests);
        });
        return runYouTube(server, gui, seconds);
    };

    // One long message, then "after": whether the chat goes on shows in the
    // "after" column.
    for (const auto& [size, length] : longMessages) {
        if (name == QLatin1String("irc-message-") + size)
            return ircAttack([length = length](IrcTestServer& s) {
                s.sendText(QString::fromLatin1(privmsgLines(0, 1, QByteArray(length, 'x'))));
                s.sendText(QString::fromLatin1(privmsgLines(0, 1, "after")));
            });
        // The first page is the chat before the start, never shown; the
        // long message comes on the page that follows it, "after" on the
        // next (each page is the one its token asks for).
        if (name == QLatin1String("youtube-message-") + size) {
            DataApiTestServer server([body = page(1, "t2", QByteArray(length, 'x'))](
                                         const DataApiTestServer::Request& request) -> DataApiTestServer::Answer {
                if (request.path.endsWith(QLatin1String("/videos")))
                    return {200, liveVideo};
                const QString token = request.value(QStringLiteral("pageToken")).value_or(QString());
                if (token.isEmpty())
                    return {200, page(0, "t1")};
                if (token == QLatin1String("t1"))
                    return {200, body};
                return {200, page(token == QLatin1String("t2") ? 1 : 0, "t3", "after")};
            });
            return runYouTube(server, gui, seconds);
        }
    }
    if (name == QLatin1String("long-login"))
        return ircAttack([](IrcTestServer& s) {
            s.sendText(":" + QString(1'000'000, u'L') + "!u@h PRIVMSG #chan :hi\r\n");
        });
    if (name == QLatin1String("irc-100k"))
        return ircAttack([](IrcTestServer& s) {
            for (int frame = 0; frame < 10; ++frame)
                s.sendText(QString::fromLatin1(privmsgLines(frame * 10'000, 10'000)));
        });
    if (name == QLatin1String("irc-endless-flood"))
        return rawAttack([](RawWebSocketTestServer& s) {
            s.flood(RawWebSocketTestServer::frame(0x1, privmsgLines(0, 5'000)), qint64(64) << 30);
        });
    if (name == QLatin1String("ws-endless-message"))
        return rawAttack([](RawWebSocketTestServer& s) {
            s.send(RawWebSocketTestServer::frame(0x1, privmsgLines(0, 1), false));
            s.flood(RawWebSocketTestServer::frame(0x0, QByteArray(64 * 1024, 'x'), false), qint64(64) << 30);
        });
    if (name == QLatin1String("ws-frame-2gb"))
        return rawAttack([](RawWebSocketTestServer& s) {
            s.send(RawWebSocketTestServer::frame(0x1, {}, true, std::nullopt, quint64(1) << 31));
            s.flood(QByteArray(64 * 1024, 'x'), qint64(2) << 30);
        });
    if (name == QLatin1String("ws-masked"))
        return rawAttack([](RawWebSocketTestServer& s) {
            s.send(RawWebSocketTestServer::frame(0x1, privmsgLines(0, 1), true, 0x11223344u));
        });
    if (name == QLatin1String("pong-unread"))
        return rawAttack([](RawWebSocketTestServer& s) {
            s.stopReading();
            s.flood(RawWebSocketTestServer::frame(0x1, QByteArray("PING\r\n").repeated(100'000)) +
                        RawWebSocketTestServer::frame(0x9, QByteArray(125, 'p')),
                    qint64(64) << 30);
        });
    // A page of 100,000 messages is beyond the body's bound; one of 40,000
    // is within it.
    if (name == QLatin1String("youtube-100k-pages"))
        return youtubeAttack([body = page(100'000)](int) { return DataApiTestServer::Answer{200, body}; });
    if (name == QLatin1String("youtube-40k-pages"))
        return youtubeAttack([body = page(40'000)](int) { return DataApiTestServer::Answer{200, body}; });
    if (name == QLatin1String("youtube-endless-body"))
        return youtubeAttack([](int) {
            DataApiTestServer::Answer endless{200, "{\"items\":["};
            endless.endless = true;
            return endless;
        });
    if (name == QLatin1String("youtube-10m-nested"))
        return youtubeAttack([body = QByteArray(10'000'000, '[') + QByteArray(10'000'000, ']')](int) {
            return DataApiTestServer::Answer{200, body};
        });
    if (name == QLatin1String("youtube-2m-nested"))
        return youtubeAttack([body = QByteArray(2'000'000, '[') + QByteArray(2'000'000, ']')](int) {
            return DataApiTestServer::Answer{200, body};
        });
    if (name == QLatin1String("youtube-1mb-token"))
        return youtubeAttack([](int) { return DataApiTestServer::Answer{200, page(1, QByteArray(1 << 20, 'T'))}; });
    if (name == QLatin1String("youtube-redirect-loop"))
        return youtubeAttack([](int) {
            DataApiTestServer::Answer loop{302, {}};
            loop.headers = "Location: /youtube/v3/liveChat/messages\r\n";
            return loop;
        });
    std::fprintf(stderr, "no attack '%s'\n", qPrintable(name));
    std::exit(2);
}

const QStringList attacks{"irc-message-50k",   "irc-message-200k",    "irc-message-1m", "irc-message-2m",
                          "youtube-message-50k", "youtube-message-200k", "youtube-message-1m", "youtube-message-2m",
                          "youtube-message-5m", "long-login",          "irc-100k",
                          "irc-endless-flood", "ws-endless-message",  "ws-frame-2gb",
                          "ws-masked",         "pong-unread",         "youtube-100k-pages", "youtube-40k-pages",
                          "youtube-endless-body", "youtube-10m-nested", "youtube-2m-nested",
                          "youtube-1mb-token", "youtube-redirect-loop"};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::printf("%-22s %-22s %8s %16s %12s %8s %11s %14s %10s %6s\n", "attack", "client", "peak MB",
                    "longest draw ms", "GUI gap ms", "stop ms", "deliveries", "deliveries/s", "MB sent", "after");
        for (const QString& name : attacks) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(arguments[0], {name, QStringLiteral("15")});
            child.waitForFinished(-1);
            std::printf("%s", child.readAllStandardOutput().constData());
            std::fflush(stdout);
        }
        return 0;
    }
    if (arguments[1] == QLatin1String("--draw")) {
        // The drawing alone: the layout of the lines, and the whole picture
        // with its shadow, for the newest 200 of short messages and for one
        // message at the text bound.
        const auto time = [](const char* what, const std::function<void()>& work) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < 10; ++i)
                work();
            std::printf("%-40s %8.2f ms\n", what, double(clock.nsecsElapsed()) / 1e7);
        };
        QList<ChatMessage> shortOnes;
        for (int i = 0; i < 200; ++i)
            shortOnes.append(ChatMessage::received(StreamDestination::Platform::twitch, "viewer", "message"));
        const QList<ChatMessage> longOne{ChatMessage::received(StreamDestination::Platform::twitch, "viewer",
                                                               QString(1'000'000, u'x'))};
        const QSizeF box(640, 360);
        GuiSide warm;
        time("layout, 200 short", [&] { ChatWidgetScreenObject::layoutLines(shortOnes, {}, box.width(), box.height()); });
        time("picture, 200 short", [&] { ChatWidgetScreenObject::renderImage(shortOnes, {}, box); });
        time("layout, one at the bound", [&] { ChatWidgetScreenObject::layoutLines(longOne, {}, box.width(), box.height()); });
        time("picture, one at the bound", [&] { ChatWidgetScreenObject::renderImage(longOne, {}, box); });
        return 0;
    }
    const int seconds = arguments.size() > 2 ? arguments[2].toInt() : 15;
    test::trustedTestCertificates();
    GuiSide gui;
    bench::Heartbeat ticking;
    heartbeat = &ticking;
    const Outcome outcome = attack(arguments[1], gui, seconds);
    const double rate = gui.lastDeliveryMs > 0 ? double(gui.deliveries - 1) * 1000 / double(gui.lastDeliveryMs) : 0;
    std::printf("%-22s %-22s %8.0f %16lld %12lld %8lld %11lld %14.1f %10.1f %6s\n", qPrintable(arguments[1]),
                qPrintable(outcome.ended), bench::peakResidentMegabytes(), static_cast<long long>(gui.longestDrawMs),
                static_cast<long long>(outcome.longestGapMs), static_cast<long long>(outcome.stopMs),
                static_cast<long long>(gui.deliveries), rate,
                double(outcome.sent) / (1 << 20), gui.sawAfter ? "yes" : "no");
    return 0;
}
