/*
 * Runs one WebSocket connection from the signals of a TLS socket. Once the socket is encrypted the
 * upgrade request goes out, and from then on m_state decides whether incoming bytes belong to the
 * handshake answer or to the frame reader, whose events become callbacks, pongs or a goodbye. A
 * callback or a failed send can change m_state or end the connection in the middle of a loop, so
 * the state is looked at again after such calls. Failures, disconnects and the grace timer meet in
 * end(), which either tells the owner or deletes the object.
 */
#include "streaming/chat/ChatWebSocket.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>

#include <QtEndian>

#include <array>

namespace olvo {

namespace {

constexpr quint8 textOpcode = 0x1;
constexpr quint8 closeOpcode = 0x8;
constexpr quint8 pongOpcode = 0xA;
constexpr int protocolErrorCode = 1002;
// Also stands in for a code outside 1000 to 4999 that closeAndDelete() is given.
constexpr int policyViolationCode = 1008;

// The proof RFC 6455 asks of the server: the SHA-1 of the key's base64 text (not its 16 decoded
// bytes) followed by the protocol's fixed GUID, in base64.
QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// The value of a header of the answer's head, or null when it has none.
QByteArray headerValue(const QList<QByteArray>& lines, QByteArrayView name)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

ChatWebSocket::ChatWebSocket(QObject* parent)
    : QObject(parent)
{
}

ChatWebSocket::~ChatWebSocket()
{
    if (m_socket)
        m_socket->abort();
}

void ChatWebSocket::open(const QUrl& url)
{
    // One object serves one connection: a second open(), even after a refused address, does
    // nothing.
    if (m_socket || m_state != State::connecting)
        return;
    m_url = url;
    if (!url.isValid() || url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        m_failure = QStringLiteral("not a wss address");
        // Deferred to the event loop so that onEnded is not called from inside open(). Until it
        // fires, the closing state set below keeps sendText() and another open() from acting.
        QTimer::singleShot(0, this, [this] { end(); });
        m_state = State::closing;
        return;
    }
    m_socket = new QSslSocket(this);
    // The socket holds no more than one chunk: what the server sends beyond
    // waits in the system until this side reads it.
    m_socket->setReadBufferSize(readChunkBytes);
    m_socket->setPeerVerifyName(url.host());
    QObject::connect(m_socket, &QSslSocket::encrypted, this, [this] { handshake(); });
    QObject::connect(m_socket, &QSslSocket::readyRead, this, [this] { readSocket(); });
    QObject::connect(m_socket, &QSslSocket::disconnected, this, [this] { end(); });
    // A reason already recorded is kept, as it says more than the socket error that may follow
    // from it.
    QObject::connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_failure.isEmpty())
            m_failure = m_socket->errorString();
        end();
    });
    m_socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
}

void ChatWebSocket::handshake()
{
    if (m_state != State::connecting)
        return;
    m_state = State::handshaking;
    // Four 32-bit words make the 16 random bytes the protocol requires, 24 characters in base64.
    // The key is kept because readHandshake() checks the server's answer against it.
    std::array<quint32, 4> nonce{};
    QRandomGenerator::system()->fillRange(nonce.data(), nonce.size());
    m_key = QByteArray(reinterpret_cast<const char*>(nonce.data()), sizeof(nonce)).toBase64();
    // A request line needs a target, so an empty path becomes "/": a URL with no path and the
    // query x=1 asks for "/?x=1".
    QByteArray path = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (m_url.hasQuery())
        path += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    // QUrl gives an IPv6 host without its brackets; they go back on so that the address's colons
    // are not taken for the one before the port.
    QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port() > 0)
        host += ':' + QByteArray::number(m_url.port());
    m_socket->write("GET " + path + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                    "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

void ChatWebSocket::readSocket()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        if (m_state == State::ended)
            return;
        // handshake() leaves this state before it writes the request, so bytes that arrive here
        // answer nothing.
        if (m_state == State::connecting) {
            failConnection(protocolErrorCode, QStringLiteral("data before the handshake"));
            return;
        }
        if (m_state == State::handshaking) {
            if (!readHandshake())
                return;
            continue;
        }
        // Read even when the chunk is then dropped: left in the socket, it would keep
        // bytesAvailable() above 0 and the loop would not finish.
        const QByteArray chunk = m_socket->read(readChunkBytes);
        if (m_state == State::closing && m_reader.hasEnded())
            continue; // the server's goodbye has come: what follows is not read
        m_reader.append(chunk);
        readFrames();
    }
}

// m_head holds at most maxHandshakeBytes on entry, so each read asks for at least 4 bytes and the
// head never grows past 16388. Returns true while the end of the head is still awaited, and
// readSocket() then continues with what is left.
bool ChatWebSocket::readHandshake()
{
    // One byte at a time up to the end of the head would be slow; the head
    // is read in a chunk and what follows it goes to the frame reader.
    const QByteArray chunk = m_socket->read(maxHandshakeBytes + 4 - m_head.size());
    m_head += chunk;
    const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_head.size() > maxHandshakeBytes)
            failConnection(protocolErrorCode, QStringLiteral("a handshake answer longer than %1 bytes").arg(maxHandshakeBytes));
        return m_state != State::ended;
    }
    const QList<QByteArray> lines = m_head.first(headEnd).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // Connection may be a list, such as "keep-alive, Upgrade", so it is searched. The accept value
    // is base64 and must match in case too. A missing header reads as null and fails its test.
    const bool upgraded =
        status.size() >= 2 && status[0].startsWith("HTTP/1.1") && status[1] == "101" &&
        headerValue(lines, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
        headerValue(lines, "Connection").toLower().contains("upgrade") &&
        headerValue(lines, "Sec-WebSocket-Accept") == acceptFor(m_key);
    const QByteArray rest = m_head.mid(headEnd + 4);
    m_head.clear();
    if (!upgraded) {
        m_failure = QStringLiteral("the server refused the WebSocket handshake");
        // abort() can emit disconnected at once and so run end() from within; the end() below then
        // returns early. The reason is set first so that onEnded can read it.
        m_state = State::closing;
        m_socket->abort();
        end();
        return false;
    }
    // Set before onOpen so that the callback can already send. It may also close the connection,
    // in which case the frames that came with the head are not read.
    m_state = State::open;
    if (onOpen)
        onOpen();
    if (m_state != State::open)
        return false;
    if (!rest.isEmpty()) {
        m_reader.append(rest);
        readFrames();
    }
    return m_state != State::ended;
}

void ChatWebSocket::readFrames()
{
    // Goes on while closing, because the server's close frame still has to be found; texts and
    // pings that come before it are then ignored.
    while (m_state == State::open || m_state == State::closing) {
        std::optional<WebSocketFrameReader::Event> event = m_reader.next();
        if (!event)
            return;
        using Kind = WebSocketFrameReader::Event::Kind;
        switch (event->kind) {
        case Kind::text:
            if (m_state == State::open && onText)
                onText(event->text);
            break;
        case Kind::tooLong:
            if (m_state == State::open && onTooLong)
                onTooLong();
            break;
        case Kind::binary:
        case Kind::pong:
            break;
        case Kind::ping:
            if (m_state == State::open)
                sendFrame(pongOpcode, event->payload);
            break;
        case Kind::close:
            // The server's goodbye: answered (unless this side said goodbye
            // first), then the server closes the TCP connection.
            if (m_state == State::open) {
                QByteArray code(2, '\0');
                // 1005 means the server's frame carried no code. It may not be sent itself, so the
                // answer is 1000, a normal closure.
                qToBigEndian<quint16>(quint16(event->closeCode == 1005 ? 1000 : event->closeCode), code.data());
                sendFrame(closeOpcode, code);
                m_state = State::closing;
                m_socket->flush();
                m_socket->disconnectFromHost();
            } else {
                m_socket->disconnectFromHost();
            }
            return;
        case Kind::failed:
            failConnection(event->closeCode, event->text);
            return;
        }
    }
}

void ChatWebSocket::sendText(const QString& text)
{
    if (m_state == State::open)
        sendFrame(textOpcode, text.toUtf8());
}

// Sends one whole, masked frame. It can end the connection when too much is waiting, so a caller
// that goes on afterwards has to check m_state.
void ChatWebSocket::sendFrame(quint8 opcode, QByteArrayView payload)
{
    if (!m_socket)
        return;
    // What the server has not taken yet stays bounded: a server that reads
    // nothing while it is sent pings or lines to answer is let go.
    const qint64 unsent = m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    if (unsent + payload.size() > maxUnsentBytes) {
        m_failure = QStringLiteral("the server reads nothing: more than %1 bytes wait to be sent").arg(maxUnsentBytes);
        m_state = State::closing;
        m_socket->abort();
        end();
        return;
    }
    QByteArray frame;
    // 14 is the longest header: 2 bytes, an 8-byte length and the 4-byte mask.
    frame.reserve(payload.size() + 14);
    // The high bit marks the final frame, as messages are not split: a text starts with 0x81.
    frame.append(char(0x80 | opcode));
    // The high bit here says the payload is masked. Up to 125 the length sits in this byte; 126
    // and 127 announce a 2-byte or 8-byte length. A payload of 300 gives FE 01 2C.
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    } else {
        frame.append(char(0x80 | 127));
        char length[8];
        qToBigEndian<quint64>(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    // A client must mask each frame with a fresh, unpredictable key, which travels in the frame
    // ahead of the payload.
    const quint32 maskWord = QRandomGenerator::system()->generate();
    char mask[4];
    qToBigEndian<quint32>(maskWord, mask);
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload.data(), payload.size());
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
    m_socket->write(frame);
}

void ChatWebSocket::failConnection(int closeCode, const QString& why)
{
    if (m_state == State::ended)
        return;
    m_failure = why;
    // Before the upgrade the server does not expect frames, so the goodbye is sent only on an open
    // connection.
    if (m_state == State::open) {
        QByteArray code(2, '\0');
        qToBigEndian<quint16>(quint16(closeCode), code.data());
        sendFrame(closeOpcode, code);
        if (m_state == State::ended)
            return;
    }
    m_state = State::closing;
    if (m_socket) {
        // abort() throws away what is still buffered, the close frame included, so it is flushed
        // first.
        m_socket->flush();
        m_socket->abort();
    }
    end();
}

void ChatWebSocket::closeAndDelete(int code)
{
    onOpen = nullptr;
    onText = nullptr;
    onTooLong = nullptr;
    onEnded = nullptr;
    m_deleteWhenEnded = true;
    if (m_state == State::ended || !m_socket) {
        // Deferred deletion, as this may be called from one of the object's own callbacks, with
        // its methods still on the stack.
        deleteLater();
        return;
    }
    if (m_state == State::open) {
        QByteArray payload(2, '\0');
        qToBigEndian<quint16>(quint16(code < 1000 || code > 4999 ? policyViolationCode : code), payload.data());
        sendFrame(closeOpcode, payload);
        if (m_state == State::ended)
            return;
        // Hand the close frame to the system now, so that it leaves even
        // when the client goes away before the server answers.
        m_socket->flush();
        m_state = State::closing;
    } else {
        m_state = State::closing;
        m_socket->abort();
        end();
        return;
    }
    // Normally the server's close frame leads readFrames() to disconnect, which reaches end(). The
    // timer covers a server that does neither.
    m_grace = new QTimer(this);
    m_grace->setSingleShot(true);
    QObject::connect(m_grace, &QTimer::timeout, this, [this] {
        if (m_socket)
            m_socket->abort();
        end();
    });
    m_grace->start(closeGraceMs);
}

void ChatWebSocket::end()
{
    if (m_state == State::ended)
        return;
    // Set before anything else, so that a nested call returns at the top.
    m_state = State::ended;
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, this, nullptr);
    if (m_deleteWhenEnded) {
        deleteLater();
        return;
    }
    // Moved to a local first: the callback may call closeAndDelete(), which clears onEnded while
    // it would still be running.
    if (const std::function<void()> ended = std::move(onEnded))
        ended();
}

} // namespace olvo
