/*
 * Cuts outgoing messages into chunks and rebuilds incoming ones. The writer keeps no state and
 * puts a full header on each message. The reader remembers the last header of each chunk stream,
 * because short headers leave out what has not changed, and collects payloads there until their
 * declared length is reached. Bytes go in through append(), then next() is called until it returns
 * nothing; size changes and aborts take effect between two chunks, before later bytes are
 * interpreted.
 */
#include "platform/rtmp/RtmpChunks.h"

#include <algorithm>
#include <utility>

namespace olvo::rtmp_detail {

namespace {

// This value in the 24-bit time field says that the real time follows in four more bytes.
// Timestamps reach it after about 4 hours 40 minutes.
constexpr quint32 kExtendedTimestamp = 0xffffff;
constexpr quint32 kMaxChunkSize = 0x7fffffff;
constexpr qsizetype kCompactAt = 64 * 1024;

} // namespace

quint32 readU32(const char* p)
{
    // Read as unsigned: a plain char of 0x80 or more could be negative and would spread its sign
    // over the upper bits.
    const auto* u = reinterpret_cast<const quint8*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint32 readU24(const char* p)
{
    const auto* u = reinterpret_cast<const quint8*>(p);
    return (quint32(u[0]) << 16) | (quint32(u[1]) << 8) | quint32(u[2]);
}

void appendU32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendU24(QByteArray& out, quint32 v)
{
    // Bits above the lowest 24 are dropped, so callers bring the value into range first.
    out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void writeChunks(QByteArray& out, int chunkStream, const RtmpMessage& message, int chunkSize)
{
    const bool extended = message.timestamp >= kExtendedTimestamp;
    const qsizetype size = message.payload.size();
    // 16 bytes cover the first header with its extended time, and 5 the most a continuation header
    // takes. The chunk size must be above zero for this division and for the loop below to
    // advance.
    out.reserve(out.size() + size + 16 + (size / chunkSize + 1) * 5);
    out.append(char(chunkStream & 0x3f));
    appendU24(out, extended ? kExtendedTimestamp : message.timestamp);
    appendU24(out, quint32(size));
    out.append(char(message.type));
    const quint32 id = message.streamId; // little-endian, the one field that is
    out.append(char(id)).append(char(id >> 8)).append(char(id >> 16)).append(char(id >> 24));
    if (extended)
        appendU32(out, message.timestamp);
    // 10000 bytes at a chunk size of 4096 go out as pieces of 4096, 4096 and 1808. An empty
    // payload is just the header.
    qsizetype at = 0;
    while (at < size) {
        if (at > 0) {
            out.append(char(0xc0 | (chunkStream & 0x3f)));
            if (extended)
                appendU32(out, message.timestamp);
        }
        const qsizetype piece = std::min<qsizetype>(chunkSize, size - at);
        out.append(message.payload.constData() + at, piece);
        at += piece;
    }
}

std::optional<RtmpMessage> ChunkReader::next()
{
    for (;;) {
        RtmpMessage message;
        bool consumed = false;
        const bool complete = readChunk(message, consumed);
        // Read bytes go once they are half the buffer (or all of it), so
        // that moving the rest stays linear in what arrives.
        if (m_pos > 0 && (m_pos == m_buffer.size() || (m_pos >= kCompactAt && m_pos * 2 >= m_buffer.size()))) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        // Applied before returning, so that a new chunk size already holds for the next chunk in
        // the buffer.
        if (complete) {
            apply(message);
            return message;
        }
        // Nothing consumed means the chunk is still incomplete. A consumed chunk that did not
        // finish its message leads to another round.
        if (!consumed)
            return std::nullopt;
    }
}

bool ChunkReader::readChunk(RtmpMessage& message, bool& consumed)
{
    consumed = false;
    const char* data = m_buffer.constData() + m_pos;
    const qsizetype available = m_buffer.size() - m_pos;
    qsizetype at = 0;
    auto need = [&](qsizetype count) { return available - at >= count; };

    if (!need(1))
        return false;
    const quint8 first = quint8(data[0]);
    const int fmt = first >> 6;
    quint32 csid = first & 0x3f;
    at = 1;
    if (csid == 0) {
        if (!need(1))
            return false;
        csid = 64 + quint8(data[at]);
        at += 1;
    } else if (csid == 1) {
        if (!need(2))
            return false;
        // The low byte comes first: bytes 1 and 2 give 64 + 1 + 512 = 577.
        csid = 64 + quint8(data[at]) + 256 * quint32(quint8(data[at + 1]));
        at += 2;
    }

    static constexpr int headerSizes[4] = {11, 7, 3, 0};
    if (!need(headerSizes[fmt]))
        return false;
    // The header is read into locals and committed only once the whole chunk
    // is here; the message under way is never copied.
    const auto found = m_streams.find(csid);
    static const StreamState none;
    const StreamState& known = found != m_streams.end() ? found->second : none;
    if (fmt != 0 && !known.seen)
        throw ChunkFormatError(); // a short header with nothing to continue from
    const bool startsMessage = known.partial.isEmpty();
    if (fmt != 3 && !startsMessage)
        throw ChunkFormatError(); // a new header in the middle of a message
    quint32 timeField = known.delta;
    quint32 length = known.length;
    quint8 type = known.type;
    quint32 streamId = known.streamId;
    bool extended = known.extended;
    if (fmt <= 2)
        timeField = readU24(data + at);
    if (fmt <= 1) {
        length = readU24(data + at + 3);
        type = quint8(data[at + 6]);
    }
    if (fmt == 0) {
        const auto* id = reinterpret_cast<const quint8*>(data + at + 7);
        streamId = quint32(id[0]) | (quint32(id[1]) << 8) | (quint32(id[2]) << 16) | (quint32(id[3]) << 24);
    }
    // Checked before the payload is waited for, so an oversized message is refused on its header
    // alone.
    if (qsizetype(length) > kMaxServerMessageBytes)
        throw MessageTooLargeError();
    at += headerSizes[fmt];
    // Type 3 headers have no time field and keep the stream's earlier flag; the four extra bytes
    // are then repeated in continuation chunks as well.
    if (fmt <= 2)
        extended = timeField == kExtendedTimestamp;
    if (extended) {
        if (!need(4))
            return false;
        timeField = readU32(data + at);
        at += 4;
    }
    // A chunk ends at the chunk size or at the end of the message, whichever comes first.
    const qsizetype piece = std::min<qsizetype>(m_chunkSize, qsizetype(length) - known.partial.size());
    if (!need(piece))
        return false;
    if (m_pendingBytes + piece > kMaxPendingMessageBytes)
        throw MessageTooLargeError();

    // From here on the chunk is complete and state may change. The returns above left the position
    // and the stream untouched, so the same chunk is read again once more bytes are here.
    StreamState& state = found != m_streams.end() ? found->second : m_streams[csid];
    if (startsMessage) {
        // A continuation header repeats the field of the last full or short
        // header: after a full header that is the timestamp itself.
        state.delta = timeField;
        // A full header sets the time and the others add to it: 1000, then a delta of 20, gives
        // 1020, and a type 3 header starting another message gives 1040.
        if (fmt == 0)
            state.timestamp = timeField;
        else
            state.timestamp += timeField;
    }
    state.length = length;
    state.type = type;
    state.streamId = streamId;
    state.extended = extended;
    state.seen = true;
    state.partial.append(data + at, piece);
    m_pendingBytes += piece;
    at += piece;
    m_pos += at;
    consumed = true;

    if (state.partial.size() != qsizetype(state.length))
        return false;
    message.type = state.type;
    message.streamId = state.streamId;
    message.timestamp = state.timestamp;
    // The bytes leave the shared budget with the message, and the emptied partial marks the next
    // chunk as a start.
    m_pendingBytes -= state.partial.size();
    message.payload = std::exchange(state.partial, QByteArray());
    return true;
}

void ChunkReader::apply(const RtmpMessage& message)
{
    if (message.type == quint8(MessageType::setChunkSize)) {
        if (message.payload.size() < 4)
            throw ChunkFormatError();
        const quint32 size = readU32(message.payload.constData()) & kMaxChunkSize;
        // A size of zero would make chunks without payload, and no message could ever fill up.
        if (size < 1)
            throw ChunkFormatError();
        // The cap is above the largest length a 24-bit field can state, so it does not change how
        // a message is cut.
        m_chunkSize = int(std::min<quint32>(size, 0x1000000));
    } else if (message.type == quint8(MessageType::abort) && message.payload.size() >= 4) {
        const quint32 csid = readU32(message.payload.constData());
        auto it = m_streams.find(csid);
        if (it != m_streams.end()) {
            // The discarded bytes go back to the budget. The header fields stay, so a short header
            // may still follow.
            m_pendingBytes -= it->second.partial.size();
            it->second.partial.clear();
        }
    }
}

} // namespace olvo::rtmp_detail
