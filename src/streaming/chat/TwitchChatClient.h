#pragma once

#include "streaming/chat/ChatClientThread.h"
#include "streaming/chat/ChatMessage.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace olvo {

// Reads the public chat of one Twitch channel: an anonymous, read-only guest
// login over the service's IRC interface on a secure WebSocket. Every channel
// message becomes a ChatMessage for the handler. It never sends chat, never
// logs in with an account and never reconnects by itself: after the service
// closes the connection the client stays quiet until its owner makes a new
// one.
//
// The connection lives on the client's own thread ("com.olvo.chat.twitch"),
// where the handler is called. connect() and disconnect() may be called from
// any one owning thread; once disconnect() (or the destructor) returns, the
// handler is not called again.
class TwitchChatClient {
public:
    struct Settings {
        // The IRC WebSocket endpoint; only a wss URL is used, and its server
        // certificate is always verified.
        QUrl endpoint = defaultEndpoint();
    };

    static QUrl defaultEndpoint();
    // The nickname prefix of an anonymous login (five digits follow it) and
    // the server name a PONG answers with.
    static constexpr char anonymousNickPrefix[] = "justinfan";
    static constexpr char serverName[] = "tmi.twitch.tv";

    // Keeps the channel as the live settings check it (trimmed, lower-cased,
    // without a leading "#", letters, digits and "_" only); a name that is
    // not one leaves the channel empty and the client never connects.
    explicit TwitchChatClient(const QString& channel);
    TwitchChatClient(const QString& channel, Settings settings);
    ~TwitchChatClient();

    TwitchChatClient(const TwitchChatClient&) = delete;
    TwitchChatClient& operator=(const TwitchChatClient&) = delete;

    const QString& channel() const { return m_channel; }

    // Set once, before connect().
    void setOnMessage(ChatMessageHandler handler);

    // Opens the connection and joins the channel once it is open; does
    // nothing while a connection exists or when the channel is empty.
    void connect();
    // Closes the connection with close code 1001 (going away) and forgets
    // it; does nothing without one.
    void disconnect();
    // Whether a connection is open or opening.
    bool hasConnection();

    // The IRC lines of one text message: split at each CR LF, empty pieces
    // dropped (a bare LF does not split).
    static QStringList frameLines(const QString& frame);
    // The chat message of a line of `channel`'s
    // ("[@tags ]:login!user@host PRIVMSG #channel :text"), received now; none
    // for any other command or channel, a malformed line, or when the login
    // or the text is empty. The text after the " :" that follows the channel
    // is kept whole, colons included (then cut at the message's bound).
    static std::optional<ChatMessage> parsePrivmsg(const QString& line, const QString& channel);

    class Connection;

private:
    QString m_channel;
    Settings m_settings;
    std::unique_ptr<ChatClientThread<Connection>> m_thread;
};

} // namespace olvo
