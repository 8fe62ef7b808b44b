#pragma once

#include "streaming/chat/WebSocketFrameReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QSslSocket;
class QTimer;

namespace olvo {

// The client end of a secure WebSocket (RFC 6455) for a chat client: it
// opens a wss URL (the server's certificate always verified), sends text
// messages and reads the server's text messages. It answers pings itself.
//
// It bounds what a server can make it hold: the handshake's answer, each
// message (WebSocketFrameReader::maxMessageBytes, read in pieces of at most
// readChunkBytes) and what waits to be sent to a server that reads nothing
// (maxUnsentBytes). A text message beyond its bound is passed over unread
// and reported to onTooLong; the connection goes on. Beyond either other
// bound, and on any breach of the protocol (a masked frame among them), the
// connection is failed: a close frame with the reason's code is sent when
// the connection is open, then the socket is closed.
//
// It lives on one thread; the callbacks are called there. onEnded is called
// once, when the connection is over for whatever reason, but not after
// close().
class ChatWebSocket : public QObject {
public:
    static constexpr qsizetype maxHandshakeBytes = 16 * 1024;
    static constexpr qint64 readChunkBytes = 64 * 1024;
    static constexpr qint64 maxUnsentBytes = 1 << 20;
    // How long a closed connection may take to say goodbye.
    static constexpr int closeGraceMs = 5000;

    explicit ChatWebSocket(QObject* parent = nullptr);
    ~ChatWebSocket() override;

    std::function<void()> onOpen;
    std::function<void(const QString&)> onText;
    std::function<void()> onTooLong;
    std::function<void()> onEnded;

    // Opens `url` (wss only; anything else ends at once).
    void open(const QUrl& url);
    // Sends a text message when the connection is open.
    void sendText(const QString& text);
    // Ends the connection with a close frame of `code` and deletes this
    // object once the server answers it (or after the grace period); no
    // callback is called any more.
    void closeAndDelete(int code);

    bool isOpen() const { return m_state == State::open; }
    // Why the connection was failed, when it was.
    const QString& failure() const { return m_failure; }

private:
    enum class State { connecting, handshaking, open, closing, ended };

    void handshake();
    void readSocket();
    bool readHandshake(); // false once the connection has ended
    void readFrames();
    void sendFrame(quint8 opcode, QByteArrayView payload);
    // Fails the connection: a close frame when it is open, then the end.
    void failConnection(int closeCode, const QString& why);
    void end();

    QSslSocket* m_socket = nullptr;
    QTimer* m_grace = nullptr;
    State m_state = State::connecting;
    QUrl m_url;
    QByteArray m_key;
    QByteArray m_head;
    WebSocketFrameReader m_reader;
    QString m_failure;
    bool m_deleteWhenEnded = false;
};

} // namespace olvo
