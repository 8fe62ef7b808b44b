/*
 * Checks RTMP chunking at the level of bytes. Output of writeChunks, or hex written by hand, goes
 * into a ChunkReader through append(), and next() then parses it: it returns a message once one is
 * complete, nothing while bytes are lacking, and throws on a broken or oversized stream. The
 * reader keeps its chunk size, the last header of a chunk stream and its unfinished messages
 * between calls, so the order of the bytes matters. A last test compares FLV tag bodies with their
 * expected bytes.
 */
#include "platform/rtmp/RtmpChunks.h"

#include "platform/rtmp/FlvTags.h"

#include <gtest/gtest.h>

namespace olvo::rtmp_detail {
namespace {

// Each byte is 7 more than the one before, modulo 256, so the pattern repeats only after 256
// bytes. Neighbouring chunks of 128 bytes therefore differ, and swapping them or losing one shows
// up.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

TEST(RtmpChunks, MessagesSurviveChunkingAtAnySizeAndTime)
{
    struct Case {
        int chunkSize;
        int payloadSize;
        quint32 timestamp;
    };
    const Case cases[] = {
        {128, 0, 0},              // an empty message: one header
        {128, 128, 40},           // exactly one chunk
        {128, 129, 40},           // one byte over
        {4096, 100000, 1234567},  // many chunks
        {128, 300, 0x1000000},    // an extended time stamp, repeated on every chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunkSize << " " << c.payloadSize << " " << c.timestamp);
        RtmpMessage message;
        message.type = quint8(MessageType::video);
        message.streamId = 1;
        message.timestamp = c.timestamp;
        message.payload = pattern(c.payloadSize);
        QByteArray bytes;
        // A reader starts at 128 bytes a chunk, so any other size has to be announced first, in a
        // message that is itself still cut at 128. It travels on chunk stream 2, which RTMP
        // reserves for such control messages.
        if (c.chunkSize != 128) {
            RtmpMessage size;
            size.type = quint8(MessageType::setChunkSize);
            appendU32(size.payload, quint32(c.chunkSize));
            writeChunks(bytes, 2, size, 128);
        }
        writeChunks(bytes, 6, message, c.chunkSize);

        // Arriving a few bytes at a time changes nothing.
        ChunkReader reader;
        std::vector<RtmpMessage> got;
        // Slices of seven bytes also split the 12-byte full header, so the reader has to wait in
        // the middle of a header as well as in a payload.
        for (qsizetype at = 0; at < bytes.size(); at += 7) {
            reader.append(bytes.mid(at, 7));
            while (auto m = reader.next())
                got.push_back(*m);
        }
        // The reader hands out the chunk size message too, which makes two; the message under test
        // is the last one.
        ASSERT_EQ(got.size(), c.chunkSize != 128 ? 2u : 1u);
        const RtmpMessage& back = got.back();
        EXPECT_EQ(back.type, message.type);
        EXPECT_EQ(back.streamId, 1u);
        EXPECT_EQ(back.timestamp, c.timestamp);
        EXPECT_EQ(back.payload, message.payload);
        EXPECT_EQ(reader.chunkSize(), c.chunkSize);
    }
}

TEST(RtmpChunks, ShortHeadersAddTheirDeltas)
{
    // As servers compress them: a full header (time 1000), a type-1 header
    // (delta 20, new length), a type-2 header (delta 5) and a type-3 header,
    // which repeats the last delta.
    QByteArray bytes = QByteArray::fromHex("03" "0003e8" "000002" "14" "00000000") + "ab";
    // The top two bits of the first byte give the header type and the low six the chunk stream, so
    // 43, 83 and c3 are types 1, 2 and 3 on stream 3. Hex 14 in the time field is the delta of 20:
    // 1000 + 20 = 1020.
    bytes += QByteArray::fromHex("43" "000014" "000001" "14") + "c";
    // This header has only a delta, so the length of 1 and the message type carry over from the
    // one before.
    bytes += QByteArray::fromHex("83" "000005") + "d";
    bytes += QByteArray::fromHex("c3") + "e";
    ChunkReader reader;
    reader.append(bytes);
    std::vector<std::pair<quint32, QByteArray>> got;
    while (auto m = reader.next())
        got.emplace_back(m->timestamp, m->payload);
    const std::vector<std::pair<quint32, QByteArray>> expected{{1000, "ab"}, {1020, "c"}, {1025, "d"}, {1030, "e"}};
    EXPECT_EQ(got, expected);
}

// The same type-1 header as above, but on a stream that never had a full header, so there is no
// earlier time to add the delta to.
TEST(RtmpChunks, RefusesAContinuationOfNothing)
{
    ChunkReader reader;
    reader.append(QByteArray::fromHex("43" "000014" "000001" "14") + "c");
    EXPECT_THROW(reader.next(), ChunkFormatError);
}

// A message on the wire: a full header on chunk stream `chunkStream`, then
// `sent` bytes of its payload (all of it when -1).
QByteArray messageBytes(int chunkStream, qsizetype length, qsizetype sent = -1)
{
    RtmpMessage message;
    message.type = quint8(MessageType::commandAmf0);
    message.payload = pattern(int(length));
    QByteArray bytes;
    writeChunks(bytes, chunkStream, message, 128);
    if (sent < 0)
        return bytes;
    // The header, then whole chunks of 128 bytes, each after its own 1-byte header.
    const qsizetype chunks = (sent + 127) / 128;
    // A full header takes 12 bytes when the chunk stream number fits in one byte and the time
    // stamp is not extended. For 300 bytes sent there are 3 chunks, so 12 + 300 + 2 = 314. With
    // nothing sent, the maximum keeps the term at 0 instead of -1, which would cut the header.
    return bytes.left(12 + sent + std::max<qsizetype>(chunks - 1, 0));
}

TEST(RtmpChunks, TheLargestMessageAServerMaySendIsReadWhole)
{
    // Some 16,000 chunks of 128 bytes: each is appended where it belongs.
    const QByteArray bytes = messageBytes(3, kMaxServerMessageBytes);
    ChunkReader reader;
    std::optional<RtmpMessage> message;
    for (qsizetype at = 0; at < bytes.size() && !message; at += 4096) {
        reader.append(bytes.mid(at, 4096));
        message = reader.next();
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload.size(), kMaxServerMessageBytes);
    EXPECT_EQ(message->payload, pattern(int(kMaxServerMessageBytes)));
}

TEST(RtmpChunks, RefusesMessagesBeyondTheBoundsAsSoonAsTheyAreAnnounced)
{
    {
        SCOPED_TRACE("one byte over, known from its header alone");
        ChunkReader reader;
        // Only the 12 header bytes are supplied, so the reader has to refuse on the announced
        // length, before any payload arrives.
        reader.append(messageBytes(3, kMaxServerMessageBytes + 1, 0));
        EXPECT_THROW(reader.next(), MessageTooLargeError);
    }
    {
        SCOPED_TRACE("the longest a header can say");
        ChunkReader reader;
        reader.append(QByteArray::fromHex("03" "000000" "ffffff" "14" "00000000"));
        EXPECT_THROW(reader.next(), MessageTooLargeError);
    }
    {
        SCOPED_TRACE("three messages under the bound under way at once");
        ChunkReader reader;
        // This has to be a whole number of 128-byte chunks, or the next stream's header would be
        // taken for payload. Two such parts hold 1.5 times the bound and still pass; the third
        // makes 2.25 times and is refused, although no single message is over it.
        const qsizetype part = kMaxServerMessageBytes * 3 / 4;
        reader.append(messageBytes(3, kMaxServerMessageBytes, part));
        reader.append(messageBytes(4, kMaxServerMessageBytes, part));
        EXPECT_FALSE(reader.next());
        reader.append(messageBytes(5, kMaxServerMessageBytes, part));
        EXPECT_THROW(reader.next(), MessageTooLargeError);
    }
    {
        SCOPED_TRACE("an aborted message no longer counts");
        ChunkReader reader;
        const qsizetype part = kMaxServerMessageBytes * 3 / 4;
        for (int stream : {3, 4}) {
            reader.append(messageBytes(stream, kMaxServerMessageBytes, part));
            EXPECT_FALSE(reader.next());
            RtmpMessage abort;
            abort.type = quint8(MessageType::abort);
            // The payload of an abort names the chunk stream whose unfinished message is to be
            // dropped. The reader also returns the abort itself as a message.
            appendU32(abort.payload, quint32(stream));
            QByteArray bytes;
            writeChunks(bytes, 2, abort, 128);
            reader.append(bytes);
            ASSERT_TRUE(reader.next());
        }
        reader.append(messageBytes(5, 1000));
        const std::optional<RtmpMessage> after = reader.next();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->payload.size(), 1000);
    }
}

TEST(FlvTags, CarryFrameTypeCompositionOffsetAndCodecConfiguration)
{
    EncodedPacket frame;
    frame.data = "NALU";
    frame.dtsMicros = 100'000;
    frame.ptsMicros = 166'000; // 66 ms later
    frame.keyFrame = true;
    // In the first byte, 1 stands for a key frame and 7 for H.264; the 01 after it marks picture
    // data. The offset is presentation minus decoding time in milliseconds: (166000 - 100000) /
    // 1000 = 66, hex 42.
    EXPECT_EQ(flvVideoFrame(frame).toHex(), (QByteArray::fromHex("17" "01" "000042") + "NALU").toHex());
    frame.keyFrame = false;
    frame.ptsMicros = frame.dtsMicros;
    EXPECT_EQ(flvVideoFrame(frame).toHex(), (QByteArray::fromHex("27" "01" "000000") + "NALU").toHex());
    EXPECT_EQ(flvVideoSequenceHeader("avcC").toHex(), (QByteArray::fromHex("17" "00" "000000") + "avcC").toHex());
    // The lowest bit of the first byte tells stereo from mono, so two channels give af and one
    // gives ae. The second byte is 00 for the configuration and 01 for sound.
    EXPECT_EQ(flvAudioSequenceHeader("\x11\x90", 2).toHex(), "af001190");
    EncodedPacket audio;
    audio.kind = EncodedPacket::Kind::audio;
    audio.data = "AAC";
    EXPECT_EQ(flvAudioFrame(audio, 1).toHex(), (QByteArray::fromHex("ae" "01") + "AAC").toHex());
}

} // namespace
} // namespace olvo::rtmp_detail
