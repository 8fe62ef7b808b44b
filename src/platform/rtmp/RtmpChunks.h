#pragma once

// The chunk layer of RTMP: messages cut into chunks of a negotiated size on
// numbered chunk streams, and put together again from what the server sends.

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>

namespace olvo::rtmp_detail {

enum class MessageType : quint8 {
    setChunkSize = 1,
    abort = 2,
    acknowledgement = 3,
    userControl = 4,
    windowAckSize = 5,
    setPeerBandwidth = 6,
    audio = 8,
    video = 9,
    dataAmf3 = 15,
    commandAmf3 = 17,
    dataAmf0 = 18,
    commandAmf0 = 20,
    aggregate = 22,
};

struct RtmpMessage {
    quint8 type = 0;
    quint32 streamId = 0;
    quint32 timestamp = 0; // milliseconds
    QByteArray payload;
};

// Appends the chunks of `message` on chunk stream `chunkStream` (2 to 63):
// a full header on the first chunk, continuation headers after it.
void writeChunks(QByteArray& out, int chunkStream, const RtmpMessage& message, int chunkSize);

struct ChunkFormatError : std::exception {
    const char* what() const noexcept override { return "malformed RTMP chunk"; }
};

// The most a message from the server may carry, and the most the messages
// under way on all chunk streams may hold together: a publisher gets
// commands and control messages, a few hundred bytes each.
constexpr qsizetype kMaxServerMessageBytes = 2 * 1024 * 1024;
constexpr qsizetype kMaxPendingMessageBytes = 2 * kMaxServerMessageBytes;

// A message (or the messages under way) beyond those bounds.
struct MessageTooLargeError : ChunkFormatError {
    const char* what() const noexcept override { return "RTMP message too large"; }
};

// Puts messages together from the bytes the server sends.
class ChunkReader {
public:
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next complete message, or none until more bytes arrive. A Set
    // Chunk Size or Abort message is applied here and returned as well.
    // Throws ChunkFormatError for chunks that cannot be read, and
    // MessageTooLargeError as soon as a header declares a message beyond
    // the bounds. Each chunk is appended to its message in place: the work
    // grows with the bytes, whatever the message and chunk sizes.
    std::optional<RtmpMessage> next();
    int chunkSize() const { return m_chunkSize; }

private:
    struct StreamState {
        quint32 timestamp = 0;
        quint32 delta = 0;
        quint32 length = 0;
        quint8 type = 0;
        quint32 streamId = 0;
        bool extended = false;
        bool seen = false;
        QByteArray partial;
    };
    // Reads one chunk; true when it completed `message`.
    bool readChunk(RtmpMessage& message, bool& consumed);
    void apply(const RtmpMessage& message);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_pendingBytes = 0; // held by the messages under way
    int m_chunkSize = 128;
    std::map<quint32, StreamState> m_streams;
};

quint32 readU32(const char* p);
quint32 readU24(const char* p);
void appendU32(QByteArray& out, quint32 v);
void appendU24(QByteArray& out, quint32 v);

} // namespace olvo::rtmp_detail
