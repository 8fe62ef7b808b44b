#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace olvo {

// Reads the frames a WebSocket server sends (RFC 6455) from the bytes of the
// connection, in whatever pieces they arrive, and puts the messages together:
// text messages whole, binary messages read and dropped, control frames one
// by one. A message beyond the bound below is passed over as it arrives,
// none of it kept, and reported once its last frame has gone by; the
// connection goes on. Any breach of the protocol fails the connection: the
// reader then reports the failure with the close code to send and reads
// nothing more.
//
// Memory stays within the largest message plus one read: a frame's declared
// length is checked before its payload is waited for.
class WebSocketFrameReader {
public:
    // The most a message (all its frames together) may carry, in bytes.
    static constexpr qsizetype maxMessageBytes = 1 << 20;
    // The most a control frame may carry (the protocol's own bound).
    static constexpr qsizetype maxControlBytes = 125;

    struct Event {
        enum class Kind {
            text,   // a whole text message, valid UTF-8, in `text`
            binary, // a whole binary message (its bytes are not kept)
            tooLong, // a text message beyond maxMessageBytes went by unread
            ping,   // `payload` is to be sent back in a pong
            pong,
            close,  // the server closes: `closeCode` (1005 when none was given), `text` its reason
            failed, // the connection must be failed: `closeCode` to send, `text` says why
        };
        Kind kind = Kind::failed;
        QString text;
        QByteArray payload;
        int closeCode = 0;
    };

    // Adds bytes read from the connection.
    void append(QByteArrayView bytes);
    // The next whole event of what was added, or none while one is
    // incomplete. After a close or a failure there is none.
    std::optional<Event> next();

    bool hasEnded() const { return m_ended; }
    // Bytes held and not yet read as a frame.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_read; }

private:
    Event fail(int closeCode, const QString& why);

    QByteArray m_buffer;
    qsizetype m_read = 0;          // bytes of m_buffer already read
    QByteArray m_message;          // the fragments of the text message being read
    qsizetype m_messageBytes = 0;  // the length of the message being read
    bool m_inMessage = false;      // a first fragment arrived without FIN
    bool m_messageIsText = false;
    bool m_skipping = false;       // the message being read is beyond the bound
    quint64 m_skipBytes = 0;       // payload of the current frame still to pass over
    bool m_skipFin = false;        // that frame ends the message
    bool m_ended = false;
};

} // namespace olvo
