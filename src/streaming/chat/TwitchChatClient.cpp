#include "streaming/chat/TwitchChatClient.h"

#include "streaming/chat/ChatWebSocket.h"
#include "streaming/chat/IrcLine.h"

#include <QObject>
#include <QRandomGenerator>

#include <utility>

namespace olvo {

// The connection, on the client's thread. A socket that fails or is closed
// is forgotten at once; a closed one goes away once its close handshake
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
        auto* socket = new ChatWebSocket(this);
        m_socket = socket;
        socket->onOpen = [this, socket] {
            const int number = int(QRandomGenerator::system()->bounded(10000, 100000));
            socket->sendText(QStringLiteral("NICK ") + QLatin1String(anonymousNickPrefix) + QString::number(number));
            socket->sendText(QStringLiteral("JOIN #") + m_channel);
        };
        socket->onText = [this](const QString& frame) { handleFrame(frame); };
        // A message beyond the socket's bound is left out with a word, and
        // the chat goes on.
        socket->onTooLong = [this] {
            if (onMessage)
                onMessage(ChatMessage::tooLongNotice(StreamDestination::Platform::twitch));
        };
        // Binary messages are not read. A failure of any kind (refused,
        // closed by the service, a certificate that does not verify, a
        // breach of the protocol or of the bound of what waits to be sent)
        // ends this connection for good.
        socket->onEnded = [this, socket] { forget(socket); };
        socket->open(m_endpoint);
    }

    void close()
    {
        if (ChatWebSocket* socket = std::exchange(m_socket, nullptr))
            socket->closeAndDelete(1001); // going away
    }

private:
    void forget(ChatWebSocket* socket)
    {
        if (socket != m_socket)
            return;
        m_socket = nullptr;
        socket->deleteLater();
    }

    void handleFrame(const QString& frame)
    {
        const QStringList lines = frameLines(frame);
        for (const QString& line : lines) {
            if (!m_socket)
                return; // failed while answering
            if (irc::isPing(line)) {
                m_socket->sendText(QStringLiteral("PONG :") + QLatin1String(serverName));
            } else if (auto message = parsePrivmsg(line, m_channel); message && onMessage) {
                onMessage(*message);
            }
        }
    }

    QString m_channel;
    QUrl m_endpoint;
    ChatWebSocket* m_socket = nullptr;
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
    return irc::frameLines(frame);
}

std::optional<ChatMessage> TwitchChatClient::parsePrivmsg(const QString& line, const QString& channel)
{
    std::optional<irc::ChannelMessage> message = irc::channelMessage(line, channel);
    if (!message)
        return std::nullopt;
    return ChatMessage::received(StreamDestination::Platform::twitch, std::move(message->login),
                                 std::move(message->text));
}

} // namespace olvo
