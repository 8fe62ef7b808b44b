// The RTMP chunk reader on arbitrary bytes from a server: the bytes whole
// and the same bytes cut in pieces must give the same messages and the same
// end; every message keeps to the reader's bounds and survives being written
// as chunks again. A command message then goes through the AMF0 decoder, as
// the connection does with it.
#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/RtmpChunks.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace olvo::rtmp_detail;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "rtmp chunks: %s\n", what);
    std::abort();
}

struct Outcome {
    std::vector<RtmpMessage> messages;
    int endChunkSize = 0;
    bool refused = false;
    bool tooLarge = false;
};

bool same(const RtmpMessage& a, const RtmpMessage& b)
{
    return a.type == b.type && a.streamId == b.streamId && a.timestamp == b.timestamp && a.payload == b.payload;
}

// Reads `bytes` handed over in pieces of 1 to `maxPiece` bytes (the whole
// at once when 0), drawn from `seed`.
Outcome read(const QByteArray& bytes, std::uint32_t seed, std::uint32_t maxPiece)
{
    Outcome outcome;
    ChunkReader reader;
    std::uint32_t state = seed;
    qsizetype at = 0;
    try {
        do {
            state = state * 1664525u + 1013904223u;
            const qsizetype piece = maxPiece == 0 ? bytes.size() - at
                                                  : std::min<qsizetype>(bytes.size() - at, 1 + (state >> 8) % maxPiece);
            reader.append(bytes.mid(at, piece));
            at += piece;
            while (std::optional<RtmpMessage> message = reader.next())
                outcome.messages.push_back(std::move(*message));
        } while (at < bytes.size());
    } catch (const MessageTooLargeError&) {
        outcome.refused = outcome.tooLarge = true;
    } catch (const ChunkFormatError&) {
        outcome.refused = true;
    }
    outcome.endChunkSize = reader.chunkSize();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i)
        seed = (seed ^ data[i]) * 16777619u;

    const Outcome whole = read(bytes, seed, 0);
    // Small pieces (a few bytes each while the input is small), and pieces
    // around the size of a network read.
    const std::uint32_t small = size <= 65536 ? 13 : 1500;
    for (const std::uint32_t maxPiece : {small, std::uint32_t(70000)}) {
        const Outcome pieces = read(bytes, seed, maxPiece);
        if (pieces.refused != whole.refused || pieces.tooLarge != whole.tooLarge)
            fail("the pieces end otherwise than the whole");
        if (pieces.messages.size() != whole.messages.size() || pieces.endChunkSize != whole.endChunkSize)
            fail("the pieces give other messages than the whole");
        for (std::size_t i = 0; i < whole.messages.size(); ++i) {
            if (!same(pieces.messages[i], whole.messages[i]))
                fail("a message differs between the pieces and the whole");
        }
    }

    for (const RtmpMessage& message : whole.messages) {
        if (message.payload.size() > kMaxServerMessageBytes)
            fail("a message beyond the bound was delivered");
        // Written again on one chunk stream and read back, it is the same.
        QByteArray again;
        writeChunks(again, 3, message, 128);
        ChunkReader reader;
        reader.append(again);
        const std::optional<RtmpMessage> back = reader.next();
        if (!back || !same(*back, message) || reader.next())
            fail("a message does not survive being written again");
        if (message.type == quint8(MessageType::commandAmf0) || message.type == quint8(MessageType::dataAmf0)) {
            try {
                (void)decodeAmf0(message.payload);
            } catch (const AmfFormatError&) {
            }
        }
    }
    return 0;
}
