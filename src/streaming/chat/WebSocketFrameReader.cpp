/*
 * Cuts the byte stream of a WebSocket server into events such as whole text messages, pings and
 * the close. append() adds bytes and next() takes out one event per call, so it is to be called
 * until it returns nothing, which means that more bytes are needed or the reader has ended. m_read
 * marks how far the buffer is used up, while the message fields carry a fragmented message from
 * frame to frame. A data message over the bound is skipped as it arrives and reported at its end.
 * After a close or a failure both methods do nothing.
 */
#include "streaming/chat/WebSocketFrameReader.h"

#include <QStringDecoder>

#include <algorithm>

#include <QtEndian>

namespace olvo {

namespace {

enum Opcode : quint8 {
    continuation = 0x0,
    textFrame = 0x1,
    binaryFrame = 0x2,
    closeFrame = 0x8,
    pingFrame = 0x9,
    pongFrame = 0xA,
};

constexpr int closeProtocolError = 1002;
constexpr int closeInvalidData = 1007;
// Reported for a close frame without a code; isSendableCloseCode() refuses it when a frame carries
// it.
constexpr int closeNoStatus = 1005;

// Whether a close code may travel in a close frame (RFC 6455, 7.4).
bool isSendableCloseCode(int code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

std::optional<QString> decodedUtf8(QByteArrayView bytes)
{
    // Stateless makes a character cut off at the end an error. The decoding happens as the result
    // becomes a QString, so hasError() has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void WebSocketFrameReader::append(QByteArrayView bytes)
{
    if (m_ended || bytes.isEmpty())
        return;
    // What was read goes before new bytes are added, so the buffer never
    // holds more than one unread frame and the newest read.
    if (m_read > 0) {
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

WebSocketFrameReader::Event WebSocketFrameReader::fail(int closeCode, const QString& why)
{
    // The end mark makes this the last event: next() returns nothing from now on and append()
    // drops its bytes.
    m_ended = true;
    m_buffer.clear();
    m_read = 0;
    m_message.clear();
    return {Event::Kind::failed, why, {}, closeCode};
}

std::optional<WebSocketFrameReader::Event> WebSocketFrameReader::next()
{
    // Each pass reads one frame, and a fragment that completes nothing leads to another pass.
    // While a frame is incomplete m_read stays before its head, which is parsed again on the next
    // call.
    while (!m_ended) {
        if (m_skipping) {
            // Passes over what has arrived: with 100000 bytes to skip and 4096 buffered, 95904
            // remain. The smaller value is at most the buffer's size, so it fits a qsizetype.
            const qsizetype passed = qsizetype(std::min<quint64>(m_skipBytes, quint64(m_buffer.size() - m_read)));
            m_read += passed;
            m_skipBytes -= quint64(passed);
            if (m_skipBytes > 0)
                return std::nullopt;
            // After a fragment that is not the last, m_skipping stays set and the next head is
            // read below. Pings between fragments are thus still reported, and later fragments are
            // skipped whatever their length.
            if (m_skipFin) {
                m_skipping = false;
                m_inMessage = false;
                return Event{m_messageIsText ? Event::Kind::tooLong : Event::Kind::binary, {}, {}, 0};
            }
        }
        const qsizetype available = m_buffer.size() - m_read;
        if (available < 2)
            return std::nullopt;
        const auto* head = reinterpret_cast<const uchar*>(m_buffer.constData() + m_read);
        const bool fin = head[0] & 0x80;
        const quint8 reserved = head[0] & 0x70;
        const quint8 opcode = head[0] & 0x0F;
        const bool masked = head[1] & 0x80;
        const quint8 shortLength = head[1] & 0x7F;

        if (reserved != 0)
            return fail(closeProtocolError, QStringLiteral("a frame with reserved bits set"));
        // A server never masks its frames (RFC 6455, 5.1).
        if (masked)
            return fail(closeProtocolError, QStringLiteral("a masked frame from the server"));
        const bool control = opcode & 0x8;
        if (control && opcode != closeFrame && opcode != pingFrame && opcode != pongFrame)
            return fail(closeProtocolError, QStringLiteral("a frame of an unknown kind"));
        if (!control && opcode != continuation && opcode != textFrame && opcode != binaryFrame)
            return fail(closeProtocolError, QStringLiteral("a frame of an unknown kind"));
        if (control && (!fin || shortLength > maxControlBytes))
            return fail(closeProtocolError, QStringLiteral("a control frame that is fragmented or too long"));

        // Lengths up to 125 stand in the second byte; 126 and 127 announce 2 or 8 further bytes,
        // highest first. The bytes 81 7E 01 00 start a text frame of 256 bytes.
        qsizetype headLength = 2;
        quint64 length = shortLength;
        if (shortLength == 126) {
            headLength = 4;
            if (available < headLength)
                return std::nullopt;
            length = qFromBigEndian<quint16>(head + 2);
        } else if (shortLength == 127) {
            headLength = 10;
            if (available < headLength)
                return std::nullopt;
            length = qFromBigEndian<quint64>(head + 2);
            // This also keeps the sum with heldBefore below from wrapping round.
            if (length >> 63)
                return fail(closeProtocolError, QStringLiteral("a frame length with its highest bit set"));
        }
        if (!control) {
            if (opcode == continuation && !m_inMessage)
                return fail(closeProtocolError, QStringLiteral("a continuation frame without a message"));
            if (opcode != continuation && m_inMessage)
                return fail(closeProtocolError, QStringLiteral("a new message inside a fragmented one"));
        }
        // The declared length is checked before any of the payload is
        // waited for: a message that says it carries more than the bound,
        // gigabytes as well, is passed over as it arrives.
        const quint64 heldBefore = control ? 0 : quint64(m_messageBytes);
        // Earlier fragments count too: were the bound 1000, a fragment of 500 after 600 held bytes
        // would be over it.
        const bool beyondBound = length > quint64(maxMessageBytes) || heldBefore + length > quint64(maxMessageBytes);
        if (!control && (m_skipping || beyondBound)) {
            // Only the head is used up here; the payload is passed over at the top of the loop,
            // over several calls if need be.
            m_read += headLength;
            // A continuation keeps the kind set by the first frame, which decides between tooLong
            // and binary at the end.
            if (opcode != continuation)
                m_messageIsText = opcode == textFrame;
            m_inMessage = true;
            m_skipping = true;
            m_message.clear();
            m_messageBytes = 0;
            m_skipBytes = length;
            m_skipFin = fin;
            continue;
        }
        if (quint64(available - headLength) < length)
            return std::nullopt;

        const QByteArrayView payload(m_buffer.constData() + m_read + headLength, qsizetype(length));
        m_read += headLength + qsizetype(length);

        // Pings and pongs may come between two fragments, so they leave m_inMessage and the
        // gathered text alone.
        if (control) {
            switch (opcode) {
            case pingFrame:
                return Event{Event::Kind::ping, {}, payload.toByteArray(), 0};
            case pongFrame:
                return Event{Event::Kind::pong, {}, payload.toByteArray(), 0};
            default: {
                if (payload.size() == 1)
                    return fail(closeProtocolError, QStringLiteral("a close frame of one byte"));
                int code = closeNoStatus;
                QString reason;
                if (payload.size() >= 2) {
                    code = qFromBigEndian<quint16>(payload.data());
                    if (!isSendableCloseCode(code))
                        return fail(closeProtocolError, QStringLiteral("a close frame with code %1").arg(code));
                    const std::optional<QString> said = decodedUtf8(payload.sliced(2));
                    if (!said)
                        return fail(closeInvalidData, QStringLiteral("a close reason that is not UTF-8"));
                    reason = *said;
                }
                // The code and reason are taken out before this, as payload points into the buffer
                // that is cleared here.
                m_ended = true;
                m_buffer.clear();
                m_read = 0;
                m_message.clear();
                return Event{Event::Kind::close, reason, {}, code};
            }
            }
        }

        if (opcode != continuation) {
            m_inMessage = true;
            m_messageIsText = opcode == textFrame;
            m_message.clear();
            m_messageBytes = 0;
        }
        // A binary message is not kept: only its length counts.
        m_messageBytes += payload.size();
        if (m_messageIsText)
            m_message.append(payload.data(), payload.size());
        if (!fin)
            continue;

        m_inMessage = false;
        m_messageBytes = 0;
        QByteArray whole;
        // Leaves m_message empty for the next message without copying the text.
        whole.swap(m_message);
        if (!m_messageIsText)
            return Event{Event::Kind::binary, {}, {}, 0};
        // Checked on the whole message only, because a fragment may end inside a character: C3 in
        // one and A9 in the next make one letter.
        std::optional<QString> text = decodedUtf8(whole);
        if (!text)
            return fail(closeInvalidData, QStringLiteral("a text message that is not UTF-8"));
        return Event{Event::Kind::text, std::move(*text), {}, 0};
    }
    return std::nullopt;
}

} // namespace olvo
