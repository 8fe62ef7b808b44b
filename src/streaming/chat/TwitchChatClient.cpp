#include "streaming/chat/TwitchChatClient.h"

#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

namespace olvo {

namespace {

const QString crlf = QStringLiteral("\r\n");
const QString privmsg = QStringLiteral("PRIVMSG #");

// How long a closed connection may take to say goodbye before it is dropped.
constexpr int closeGraceMs = 5000;

} // namespace

// The connection, on the client's thread. A socket that fails or is closed
// is forgotten at once; a closed one is deleted once its close handshake
// ends (or after a grace period).
class TwitchChatClient::Connection : public QObject {
public:
    Connection(QString channel, QUrl endpoint)
        : m_channel(std::move(channel))
        , m_endpoint(std::move(endpoint))
    {
    }

    ChatMessageHandler onMessage;

    bool isOpen() const { return m_socket != nullptr; }

    void open()
    {
        if (m_socket || m_channel.isEmpty())
            return;
        if (!m_endpoint.isValid() || m_endpoint.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) != 0)
            return;
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket = socket;
        QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
            if (socket != m_socket)
                return;
            const int number = int(QRandomGenerator::system()->bounded(10000, 100000));
            socket->sendTextMessage(QStringLiteral("NICK ") + QLatin1String(anonymousNickPrefix) +
                                    QString::number(number));
            socket->sendTextMessage(QStringLiteral("JOIN #") + m_channel);
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
            if (socket == m_socket)
                handleFrame(frame);
        });
        // Binary messages are not read. A failure of any kind (refused,
        // closed by the service, a certificate that does not verify) ends
        // this connection for good.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                         [this, socket](QAbstractSocket::SocketError) { forget(socket); });
        socket->open(m_endpoint);
    }

    void close()
    {
        QWebSocket* socket = m_socket;
        if (!socket)
            return;
        m_socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(closeGraceMs, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        // Hand the close frame to the system now, so that it leaves even when
        // the client goes away before the service answers it.
        socket->flush();
    }

private:
    void forget(QWebSocket* socket)
    {
        if (socket != m_socket)
            return;
        m_socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->deleteLater();
    }

    void handleFrame(const QString& frame)
    {
        for (const QString& line : frameLines(frame)) {
            if (line.startsWith(QLatin1String("PING"))) {
                if (m_socket)
                    m_socket->sendTextMessage(QStringLiteral("PONG :") + QLatin1String(serverName));
            } else if (line.contains(QLatin1String("PRIVMSG"))) {
                if (auto message = parsePrivmsg(line); message && onMessage)
                    onMessage(*message);
            }
        }
    }

    QString m_channel;
    QUrl m_endpoint;
    QWebSocket* m_socket = nullptr;
};

QUrl TwitchChatClient::defaultEndpoint()
{
    return QUrl(QStringLiteral("wss://irc-ws.chat.twitch.tv:443"));
}

TwitchChatClient::TwitchChatClient(const QString& channel)
    : TwitchChatClient(channel, Settings())
{
}

TwitchChatClient::TwitchChatClient(const QString& channel, Settings settings)
    : m_channel(StreamDestination::twitchChannelName(channel).value_or(QString()))
    , m_settings(std::move(settings))
    , m_thread(std::make_unique<ChatClientThread<Connection>>(QStringLiteral("com.olvo.chat.twitch"), m_channel,
                                                              m_settings.endpoint))
{
}

TwitchChatClient::~TwitchChatClient()
{
    disconnect();
}

void TwitchChatClient::setOnMessage(ChatMessageHandler handler)
{
    m_thread->call([&](Connection& connection) { connection.onMessage = std::move(handler); });
}

void TwitchChatClient::connect()
{
    if (m_channel.isEmpty())
        return;
    m_thread->call([](Connection& connection) { connection.open(); });
}

void TwitchChatClient::disconnect()
{
    m_thread->call([](Connection& connection) { connection.close(); });
}

bool TwitchChatClient::hasConnection()
{
    return m_thread->call([](Connection& connection) { return connection.isOpen(); });
}

QStringList TwitchChatClient::frameLines(const QString& frame)
{
    return frame.split(crlf, Qt::SkipEmptyParts);
}

std::optional<ChatMessage> TwitchChatClient::parsePrivmsg(const QString& line)
{
    QStringView rest(line);
    // Tags, when a server sends them unasked, end at the first blank.
    if (rest.startsWith(u'@')) {
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0)
            return std::nullopt;
        rest = rest.mid(blank + 1);
    }
    if (!rest.startsWith(u':'))
        return std::nullopt;
    // The login is the prefix up to its "!"; a prefix without one is a
    // server's, not a user's.
    const qsizetype prefixEnd = rest.indexOf(u' ');
    const qsizetype bang = rest.indexOf(u'!');
    if (bang < 0 || (prefixEnd >= 0 && bang > prefixEnd))
        return std::nullopt;
    const QString author = rest.mid(1, bang - 1).toString();

    const qsizetype command = rest.indexOf(privmsg);
    if (command < 0)
        return std::nullopt;
    const QStringView afterChannel = rest.mid(command + privmsg.size());
    const qsizetype colon = afterChannel.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString text = afterChannel.mid(colon + 1).toString();
    if (author.isEmpty() || text.isEmpty())
        return std::nullopt;
    return ChatMessage::received(StreamDestination::Platform::twitch, author, std::move(text));
}

} // namespace olvo
