// The Twitch chat client: reading IRC lines, the channel it may join, and a
// whole session against a TLS WebSocket server of the test's own that speaks
// IRC on loopback: the anonymous login, PING and PONG, channel messages,
// what it drops, the end of a connection and refused certificates.
#include "streaming/chat/TwitchChatClient.h"

#include "ChatTestServers.h"

#include <gtest/gtest.h>

#include <memory>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocketProtocol>
#include <QTest>

namespace olvo {
namespace {

using test::IrcTestServer;

TEST(TwitchChatParsing, ChannelMessageLines)
{
    struct Case {
        const char* line;
        std::optional<std::pair<const char*, const char*>> message; // author, text
    };
    const std::vector<Case> cases{
        {":ann!ann@ann.tmi.twitch.tv PRIVMSG #chan :hello there", {{"ann", "hello there"}}},
        {":ann!ann@ann.tmi.twitch.tv PRIVMSG #chan :hello: there :)", {{"ann", "hello: there :)"}}},
        {":ann!ann@host PRIVMSG #CHAN :the channel's letters in any case", {{"ann", "the channel's letters in any case"}}},
        // Another channel's message, and lines of other commands that carry
        // a channel message in their text, are not the channel's messages.
        {":ann!ann@host PRIVMSG #other :another channel", std::nullopt},
        {":ann!ann@host PRIVMSG #chan2 :a longer name", std::nullopt},
        {":ann!ann@host PRIVMSG #cha :a shorter name", std::nullopt},
        {":ann!ann@host PRIVMSG chan :no number sign", std::nullopt},
        {":tmi.twitch.tv NOTICE #chan :PRIVMSG #chan :forged", std::nullopt},
        {":ann!ann@host NOTICE #chan :PRIVMSG #chan :forged", std::nullopt},
        {":ann!ann@host JOIN #chan :PRIVMSG #chan :forged", std::nullopt},
        {":ann!ann@host JOIN #x PRIVMSG #chan :forged", std::nullopt},
        {"@a=b :ann!ann@host USERNOTICE #chan :PRIVMSG #chan :forged", std::nullopt},
        {":bob!bob@host PRIVMSG #chan ::starts with a colon", {{"bob", ":starts with a colon"}}},
        // Emote names are plain words of the text; /me arrives as a CTCP
        // action and is kept as received.
        {":bob!bob@host PRIVMSG #chan :Kappa PogChamp LUL", {{"bob", "Kappa PogChamp LUL"}}},
        {":bob!bob@host PRIVMSG #chan :\x01" "ACTION waves\x01", {{"bob", "\x01" "ACTION waves\x01"}}},
        {":zoë!zoë@host PRIVMSG #chan :héllo 👋", {{"zoë", "héllo 👋"}}},
        // Tags, should a server send them unasked, are passed over.
        {"@badge-info=;color=#FF0000;display-name=Ann;emotes=25:0-4 :ann!ann@host PRIVMSG #chan :Kappa hi",
         {{"ann", "Kappa hi"}}},
        {"@a=b PRIVMSG #chan :no prefix after the tags", std::nullopt},
        {"@tags-without-end", std::nullopt},
        {":ann!ann@host PRIVMSG #chan :", std::nullopt},          // empty text
        {":!ann@host PRIVMSG #chan :hi", std::nullopt},           // empty login
        {":ann.tmi.twitch.tv PRIVMSG #chan :hi", std::nullopt},   // no "!"
        {":tmi.twitch.tv PRIVMSG #chan :hi!", std::nullopt},      // "!" only in the text
        {":ann!ann@host PRIVMSG #chan", std::nullopt},            // no text colon
        {":ann!ann@host PRIVMSG #", std::nullopt},
        {":ann!ann@host privmsg #chan :lower-case command", std::nullopt},
        {"ann!ann@host PRIVMSG #chan :no leading colon", std::nullopt},
        {"PRIVMSG", std::nullopt},
        {":", std::nullopt},
        {":!", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ChatMessage> message =
            TwitchChatClient::parsePrivmsg(QString::fromUtf8(c.line), QStringLiteral("chan"));
        ASSERT_EQ(message.has_value(), c.message.has_value());
        if (!message)
            continue;
        EXPECT_EQ(message->author, QString::fromUtf8(c.message->first));
        EXPECT_EQ(message->text, QString::fromUtf8(c.message->second));
        EXPECT_EQ(message->platform, StreamDestination::Platform::twitch);
        EXPECT_FALSE(message->id.isNull());
    }
}

TEST(TwitchChatParsing, AFrameSplitsAtCarriageReturnLineFeedOnly)
{
    EXPECT_EQ(TwitchChatClient::frameLines("a\r\nb\r\n"), (QStringList{"a", "b"}));
    EXPECT_EQ(TwitchChatClient::frameLines("\r\n\r\na\r\n\r\n"), QStringList{"a"});
    EXPECT_EQ(TwitchChatClient::frameLines("a\nb\n"), QStringList{"a\nb\n"});
    EXPECT_EQ(TwitchChatClient::frameLines("a\rb"), QStringList{"a\rb"});
    EXPECT_TRUE(TwitchChatClient::frameLines("").isEmpty());
}

// Lines pieced together at random from the parts that matter to the reader:
// whatever comes out has a login without blanks or "!" and a text.
TEST(TwitchChatParsing, LinesOfRandomPiecesNeverGiveABrokenMessage)
{
    const QStringList pieces{":",  "!",         "@",  " ",  "#",  "PRIVMSG", " PRIVMSG #c :", "PING",
                             "\r\n", "\n",        "a",  "b9", "=",  ";",       ":ann!a@h",      "@k=v;x=y ",
                             "\x01", "👋",       "ü",  ""};
    QRandomGenerator random(20261216);
    int messages = 0;
    for (int round = 0; round < 20000; ++round) {
        QString line;
        const int count = int(random.bounded(1, 9));
        for (int i = 0; i < count; ++i)
            line += pieces[qsizetype(random.bounded(int(pieces.size())))];
        for (const QString& part : TwitchChatClient::frameLines(line)) {
            const std::optional<ChatMessage> message = TwitchChatClient::parsePrivmsg(part, QStringLiteral("c"));
            if (!message)
                continue;
            ++messages;
            ASSERT_FALSE(message->author.isEmpty()) << part.toStdString();
            ASSERT_FALSE(message->author.contains(u' ')) << part.toStdString();
            ASSERT_FALSE(message->author.contains(u'!')) << part.toStdString();
            ASSERT_FALSE(message->text.isEmpty()) << part.toStdString();
            ASSERT_TRUE(part.endsWith(message->text)) << part.toStdString();
        }
    }
    EXPECT_GT(messages, 0);
}

// The channel goes into JOIN only when the live settings' check passes it.
TEST(TwitchChatParsing, OnlyAChannelNameTheSettingsAcceptIsKept)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"  MyChannel \n", "mychannel"}, {"#Chan_1", "chan_1"},     {"   ", ""},
        {"", ""},                        {"my chan", ""},            {"evil\r\nPRIVMSG #x :hi", ""},
        {"chan\nJOIN #other", ""},       {"##double", ""},           {"ünicode", ""},
    };
    for (const auto& [typed, kept] : cases) {
        SCOPED_TRACE(typed);
        TwitchChatClient client(QString::fromUtf8(typed));
        EXPECT_EQ(client.channel(), QString::fromLatin1(kept));
    }
}

class TwitchChatClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certificates = &test::trustedTestCertificates(); }
    void SetUp() override { ASSERT_TRUE(s_certificates->valid); }

    static TwitchChatClient::Settings at(const IrcTestServer& server) { return {server.url()}; }

    // A client of `server` that has logged in and joined, its messages going
    // to `inbox`; null when it did not get that far.
    static std::unique_ptr<TwitchChatClient> joined(test::RawWebSocketTestServer& server, test::Inbox& inbox)
    {
        auto client = std::make_unique<TwitchChatClient>("chan", TwitchChatClient::Settings{server.url()});
        client->setOnMessage(inbox.handler());
        client->connect();
        if (!server.waitForClient() || !IrcTestServer::waitUntil([&] { return server.texts().size() >= 2; }))
            return nullptr;
        return client;
    }

    static const test::TestCertificates* s_certificates;
};

const test::TestCertificates* TwitchChatClientTest::s_certificates = nullptr;

TEST_F(TwitchChatClientTest, JoinsAsAnAnonymousGuestOnce)
{
    IrcTestServer server(s_certificates->trustedServer);
    TwitchChatClient client("  MyChannel ", at(server));
    client.connect();
    client.connect();
    EXPECT_TRUE(client.hasConnection());
    ASSERT_TRUE(server.waitForLogin(0));
    const QStringList& sent = server.peers()[0]->received;
    EXPECT_TRUE(QRegularExpression("^NICK justinfan[1-9][0-9]{4}$").match(sent[0]).hasMatch()) << sent[0].toStdString();
    EXPECT_EQ(sent[1], "JOIN #mychannel");
    // Nothing more: one connection, one login, one join.
    QTest::qWait(200);
    EXPECT_EQ(server.peers().size(), 1u);
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(TwitchChatClientTest, TheNicknameNumberHasFiveDigits)
{
    IrcTestServer server(s_certificates->trustedServer);
    for (int i = 0; i < 6; ++i) {
        TwitchChatClient client("chan", at(server));
        client.connect();
        ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers().size() == std::size_t(i + 1) && !server.peers()[std::size_t(i)]->received.isEmpty(); }));
        const QString nick = server.peers()[std::size_t(i)]->received[0];
        const int number = nick.mid(QStringLiteral("NICK justinfan").size()).toInt();
        EXPECT_GE(number, 10000);
        EXPECT_LE(number, 99999);
    }
}

TEST_F(TwitchChatClientTest, ReadsChannelMessagesInOrderAndAnswersPings)
{
    IrcTestServer server(s_certificates->trustedServer);
    test::Inbox inbox;
    TwitchChatClient client("chan", at(server));
    client.setOnMessage(inbox.handler());
    client.connect();
    ASSERT_TRUE(server.waitForLogin(0));

    server.sendText(":tmi.twitch.tv 001 justinfan12345 :Welcome, GLHF!\r\n"
                    ":justinfan12345!justinfan12345@justinfan12345.tmi.twitch.tv JOIN #chan\r\n");
    server.sendText("PING :tmi.twitch.tv\r\n");
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[0]->received.size() >= 3; }));
    EXPECT_EQ(server.peers()[0]->received[2], "PONG :tmi.twitch.tv");

    server.sendText(":ann!ann@ann.tmi.twitch.tv PRIVMSG #chan :first\r\n"
                    ":bob!bob@bob.tmi.twitch.tv PRIVMSG #chan :second: with a colon\r\n"
                    ":tmi.twitch.tv NOTICE #chan :ignored\r\n"
                    ":cat!cat@host PRIVMSG #chan :\r\n"
                    "@garbage\r\n"
                    ":!x PRIVMSG #chan :no login\r\n");
    server.sendBinary(":dan!dan@host PRIVMSG #chan :binary is not read\r\n");
    server.sendText(":eve!eve@host PRIVMSG #chan :one line\nwith a bare line feed");
    ASSERT_TRUE(inbox.waitFor(3));
    // A PING with a parameter of its own is answered with the fixed name.
    server.sendText("PING :something.else\r\n");
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[0]->received.size() >= 4; }));
    EXPECT_EQ(server.peers()[0]->received[3], "PONG :tmi.twitch.tv");

    const QList<ChatMessage> messages = inbox.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].author, "ann");
    EXPECT_EQ(messages[0].text, "first");
    EXPECT_EQ(messages[1].author, "bob");
    EXPECT_EQ(messages[1].text, "second: with a colon");
    EXPECT_EQ(messages[2].author, "eve");
    EXPECT_EQ(messages[2].text, "one line\nwith a bare line feed");
    EXPECT_NE(messages[0].id, messages[1].id);
    EXPECT_TRUE(client.hasConnection());
}

TEST_F(TwitchChatClientTest, AClosedConnectionIsForgottenAndNotReopened)
{
    IrcTestServer server(s_certificates->trustedServer);
    TwitchChatClient client("chan", at(server));
    client.connect();
    ASSERT_TRUE(server.waitForLogin(0));
    server.closeNewest();
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return !client.hasConnection(); }));
    QTest::qWait(300);
    EXPECT_EQ(server.peers().size(), 1u);
}

TEST_F(TwitchChatClientTest, DisconnectClosesAsGoingAwayAndDeliversNothingMore)
{
    IrcTestServer server(s_certificates->trustedServer);
    test::Inbox inbox;
    auto client = std::make_unique<TwitchChatClient>("chan", at(server));
    client->setOnMessage(inbox.handler());
    client->disconnect(); // never connected: nothing happens
    client->connect();
    ASSERT_TRUE(server.waitForLogin(0));
    client->disconnect();
    EXPECT_FALSE(client->hasConnection());
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[0]->closed; }));
    EXPECT_EQ(server.peers()[0]->closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));

    // The same for a client that goes away while connected.
    client = std::make_unique<TwitchChatClient>("chan", at(server));
    client->setOnMessage(inbox.handler());
    client->connect();
    ASSERT_TRUE(server.waitForLogin(1));
    client.reset();
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.peers()[1]->closed; }));
    EXPECT_EQ(server.peers()[1]->closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));
    EXPECT_TRUE(inbox.messages().isEmpty());
}

TEST_F(TwitchChatClientTest, AServerWhoseCertificateDoesNotVerifyGetsNoLogin)
{
    IrcTestServer server(s_certificates->strangerServer);
    test::Inbox inbox;
    TwitchChatClient client("chan", at(server));
    client.setOnMessage(inbox.handler());
    client.connect();
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return !client.hasConnection(); }));
    QTest::qWait(200);
    for (const auto& peer : server.peers())
        EXPECT_TRUE(peer->received.isEmpty());
    EXPECT_TRUE(inbox.messages().isEmpty());
}

TEST_F(TwitchChatClientTest, OnlyASecureEndpointIsUsed)
{
    IrcTestServer server(s_certificates->trustedServer);
    for (const QString& endpoint : {QStringLiteral("ws://127.0.0.1:%1").arg(server.port()),
                                    QStringLiteral("https://127.0.0.1:%1").arg(server.port()), QString()}) {
        SCOPED_TRACE(endpoint.toStdString());
        TwitchChatClient client("chan", TwitchChatClient::Settings{QUrl(endpoint)});
        client.connect();
        EXPECT_FALSE(client.hasConnection());
    }
    TwitchChatClient blank("   ", at(server));
    blank.connect();
    EXPECT_FALSE(blank.hasConnection());
    QTest::qWait(200);
    EXPECT_TRUE(server.peers().empty());
}

// Hostile servers: each breach of the protocol ends the connection, with the
// close code it calls for, and delivers nothing of it.
TEST_F(TwitchChatClientTest, AServerThatBreaksTheProtocolIsLetGo)
{
    using test::RawWebSocketTestServer;
    const QByteArray privmsg = ":ann!ann@host PRIVMSG #chan :hello\r\n";
    struct Case {
        const char* what;
        QByteArray bytes;
        int closeCode;
    };
    const std::vector<Case> cases{
        {"a masked frame", RawWebSocketTestServer::frame(0x1, privmsg, true, 0x01020304u), 1002},
        {"a new message inside a fragmented one",
         RawWebSocketTestServer::frame(0x1, privmsg, false) + RawWebSocketTestServer::frame(0x1, privmsg), 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawWebSocketTestServer server(s_certificates->trustedServer);
        test::Inbox inbox;
        const std::unique_ptr<TwitchChatClient> joinedClient = joined(server, inbox);
        ASSERT_TRUE(joinedClient);
        TwitchChatClient& client = *joinedClient;
        server.send(c.bytes);
        ASSERT_TRUE(IrcTestServer::waitUntil([&] { return !client.hasConnection(); }));
        ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.clientGone(); }));
        // The close frame goes out before the socket closes; a server that
        // still sends may not get to read it.
        if (server.closeCode() != -1) {
            EXPECT_EQ(server.closeCode(), c.closeCode);
        }
        // Read up to the bound and a little more the system held.
        EXPECT_LT(server.bytesSent(), qint64(64) << 20);
        EXPECT_TRUE(inbox.messages().isEmpty());
    }
}

// A message too long to read, whole or in pieces, is left out with a word,
// and the chat goes on.
TEST_F(TwitchChatClientTest, AMessageBeyondTheBoundIsLeftOutWithAWordAndTheChatGoesOn)
{
    using test::RawWebSocketTestServer;
    const QByteArray longLine = ":ann!ann@host PRIVMSG #chan :" + QByteArray(2 << 20, 'x') + "\r\n";
    const QByteArray piece = ":ann!ann@host PRIVMSG #chan :" + QByteArray(64 * 1024, 'y');
    QByteArray fragments = RawWebSocketTestServer::frame(0x1, piece, false);
    for (int i = 0; i < 20; ++i)
        fragments += RawWebSocketTestServer::frame(0x0, QByteArray(64 * 1024, 'y'), false);
    fragments += RawWebSocketTestServer::frame(0x0, "\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases{
        {"one frame of 2 MiB", RawWebSocketTestServer::frame(0x1, longLine)},
        {"a message of many fragments", fragments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawWebSocketTestServer server(s_certificates->trustedServer);
        test::Inbox inbox;
        const std::unique_ptr<TwitchChatClient> joinedClient = joined(server, inbox);
        ASSERT_TRUE(joinedClient);
        TwitchChatClient& client = *joinedClient;
        server.send(RawWebSocketTestServer::frame(0x1, ":bo!bo@host PRIVMSG #chan :before\r\n") + c.bytes +
                    RawWebSocketTestServer::frame(0x1, ":cy!cy@host PRIVMSG #chan :after\r\n"));
        ASSERT_TRUE(inbox.waitFor(3));
        const QList<ChatMessage> messages = inbox.messages();
        ASSERT_EQ(messages.size(), 3);
        EXPECT_EQ(messages[0].text, "before");
        EXPECT_EQ(messages[1].text, ChatMessage::tooLongText);
        EXPECT_TRUE(messages[1].author.isEmpty());
        EXPECT_EQ(messages[1].platform, StreamDestination::Platform::twitch);
        EXPECT_EQ(messages[2].text, "after");
        EXPECT_TRUE(client.hasConnection());
        EXPECT_FALSE(server.clientGone());
    }
}

// A server that sends PING after PING but reads none of the answers: what
// waits to be sent stays bounded and the connection is let go.
TEST_F(TwitchChatClientTest, AServerThatReadsNoneOfItsPongsIsLetGo)
{
    using test::RawWebSocketTestServer;
    RawWebSocketTestServer server(s_certificates->trustedServer);
    TwitchChatClient client("chan", {server.url()});
    client.connect();
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(IrcTestServer::waitUntil([&] { return server.texts().size() >= 2; }));
    server.stopReading();
    // Each 6-byte line asks for a 25-byte answer, and each ping frame for a
    // pong of its own.
    server.flood(RawWebSocketTestServer::frame(0x1, QByteArray("PING\r\n").repeated(100'000)) +
                     RawWebSocketTestServer::frame(0x9, QByteArray(125, 'p')),
                 qint64(256) << 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.hasConnection(); }, 30000));
    EXPECT_LT(server.bytesSent(), qint64(256) << 20);
}

TEST(TwitchChatDefaults, TheServiceEndpoint)
{
    EXPECT_EQ(TwitchChatClient::Settings().endpoint, QUrl("wss://irc-ws.chat.twitch.tv:443"));
}

} // namespace
} // namespace olvo
