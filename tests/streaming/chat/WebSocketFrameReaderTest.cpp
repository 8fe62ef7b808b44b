// The WebSocket frame reader on frames of the test's own making: messages
// whole and in fragments, control frames between fragments, messages beyond
// the bound passed over, and every way a server can breach the protocol,
// each failing the connection with its close code before the reader holds
// more than it must.
#include "streaming/chat/WebSocketFrameReader.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <optional>
#include <vector>

namespace olvo {
namespace {

using Event = WebSocketFrameReader::Event;
using Kind = Event::Kind;

// Builds one frame the way a server would send it: opcode byte, length, optional mask, payload.
// `declared` changes only the length written in the header, not the payload appended, so a test
// can announce 2 GB without holding it and feed the rest separately.
QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true, bool masked = false,
                 std::optional<quint64> declared = std::nullopt)
{
    QByteArray bytes;
    // The top bit marks the last frame of a message: a text frame of opcode 0x1 starts with 0x81
    // when it is final and 0x01 when more fragments follow.
    bytes.append(char((fin ? 0x80 : 0) | opcode));
    const quint64 length = declared.value_or(quint64(payload.size()));
    const char mask = masked ? char(0x80) : char(0);
    // A length below 126 fits beside the mask bit; 126 and 127 there mean that two or eight
    // big-endian bytes of length follow. So 5 takes one byte, 3000 takes the form with 126, and
    // 70000 the form with 127.
    if (length < 126) {
        bytes.append(char(mask | char(length)));
    } else if (length <= 0xFFFF) {
        bytes.append(char(mask | 126));
        char be[2];
        qToBigEndian<quint16>(quint16(length), be);
        bytes.append(be, 2);
    } else {
        bytes.append(char(mask | 127));
        char be[8];
        qToBigEndian<quint64>(length, be);
        bytes.append(be, 8);
    }
    if (masked)
        bytes.append(QByteArray(4, '\0')); // a mask of zeros leaves the payload as it is
    return bytes + payload;
}

// A close payload is the code in two big-endian bytes, then the reason: 1001 becomes 0x03 0xE9.
QByteArray closePayload(quint16 code, const QByteArray& reason = {})
{
    char be[2];
    qToBigEndian<quint16>(code, be);
    return QByteArray(be, 2) + reason;
}

// Takes events until next() has none to give, which also happens when only part of a frame has
// arrived, so callers repeat this after each append.
std::vector<Event> readAll(WebSocketFrameReader& reader)
{
    std::vector<Event> events;
    while (std::optional<Event> event = reader.next())
        events.push_back(std::move(*event));
    return events;
}

TEST(WebSocketFrameReaderTest, MessagesWholeAndInFragmentsWithControlFramesBetween)
{
    // Nine frames that make seven events: three of them are fragments of one text. The payloads of
    // 5, 3000 and 70000 bytes go through all three forms of the length.
    const QByteArray bytes = frame(0x1, "hello") + frame(0x1, "wor", false) + frame(0x9, "ping?") +
                             frame(0x0, "ld ", false) + frame(0x0, QStringLiteral("é👋").toUtf8()) +
                             frame(0x2, QByteArray(3000, '\x7f')) + frame(0xA, {}) +
                             frame(0x1, QByteArray(70000, 'l')) + frame(0x8, closePayload(1001, "bye"));
    // The same events whether the bytes come at once or one by one.
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte);
        WebSocketFrameReader reader;
        std::vector<Event> events;
        if (byteByByte) {
            // One byte at a time splits each header, length and multi-byte character across
            // appends. The view covers the loop's own char, so it holds good only during this
            // round.
            for (const char c : bytes) {
                reader.append(QByteArrayView(&c, 1));
                for (Event& event : readAll(reader))
                    events.push_back(std::move(event));
            }
        } else {
            reader.append(bytes);
            events = readAll(reader);
        }
        ASSERT_EQ(events.size(), 7u);
        EXPECT_EQ(events[0].kind, Kind::text);
        EXPECT_EQ(events[0].text, "hello");
        // The ping comes out ahead of the text whose fragments it arrived between, since that text
        // is complete only with its last fragment.
        EXPECT_EQ(events[1].kind, Kind::ping);
        EXPECT_EQ(events[1].payload, "ping?");
        EXPECT_EQ(events[2].text, QStringLiteral("world é👋"));
        EXPECT_EQ(events[3].kind, Kind::binary);
        EXPECT_EQ(events[4].kind, Kind::pong);
        EXPECT_EQ(events[5].text.size(), 70000);
        EXPECT_EQ(events[6].kind, Kind::close);
        EXPECT_EQ(events[6].closeCode, 1001);
        EXPECT_EQ(events[6].text, "bye");
        EXPECT_TRUE(reader.hasEnded());
        // Nothing is read after the close.
        reader.append(frame(0x1, "after"));
        EXPECT_FALSE(reader.next());
    }
}

TEST(WebSocketFrameReaderTest, ABreachOfTheProtocolFailsTheConnection)
{
    const qsizetype bound = WebSocketFrameReader::maxMessageBytes;
    QByteArray reserved = frame(0x1, "x");
    // The first byte goes from 0x81 to 0xC1, setting a bit that must stay zero unless an extension
    // was agreed on.
    reserved[0] = char(reserved[0] | 0x40);
    struct Case {
        const char* what;
        QByteArray bytes;
        int closeCode;
        // Events expected ahead of the failure. Only the bad UTF-8 case has one, its whole "ok"
        // message; an unfinished first fragment gives none.
        qsizetype deliveredBefore = 0;
    };
    // 1002 stands for a protocol error and 1007 for data that does not fit its type. Code 1005 is
    // reserved for reporting that no status came, so it may not travel in a frame, and "\xc3" is a
    // two-byte character cut short.
    const std::vector<Case> cases{
        {"a masked frame from the server", frame(0x1, "hidden", true, true), 1002},
        {"a length with its top bit set", frame(0x1, {}, true, false, quint64(1) << 63), 1002},
        {"reserved bits", reserved, 1002},
        {"an unknown data opcode", frame(0x3, "x"), 1002},
        {"an unknown control opcode", frame(0xB, "x"), 1002},
        {"a fragmented ping", frame(0x9, "x", false), 1002},
        {"a ping of 126 bytes", frame(0x9, QByteArray(126, 'p')), 1002},
        {"a continuation without a message", frame(0x0, "x"), 1002},
        {"a new message inside a fragmented one", frame(0x1, "a", false) + frame(0x1, "b"), 1002},
        {"a text that is not UTF-8", frame(0x1, "ok") + frame(0x1, "\xff\xfe"), 1007, 1},
        {"a close frame of one byte", frame(0x8, "\x03"), 1002},
        {"a close code that may not be sent", frame(0x8, closePayload(1005)), 1002},
        {"a close reason that is not UTF-8", frame(0x8, closePayload(1000, "\xc3")), 1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebSocketFrameReader reader;
        std::vector<Event> events;
        // In pieces of at most 64 KiB, as the socket hands them over: the
        // reader never holds more than the bound and one piece.
        for (qsizetype at = 0; at < c.bytes.size() && !reader.hasEnded(); at += 64 * 1024) {
            reader.append(QByteArrayView(c.bytes).sliced(at, std::min<qsizetype>(64 * 1024, c.bytes.size() - at)));
            // Checked before the events are taken, so the piece just added counts. The 14 covers
            // the longest header: 2 bytes, 8 of length and 4 of mask.
            EXPECT_LE(reader.bufferedBytes(), bound + 14 + 64 * 1024);
            for (Event& event : readAll(reader))
                events.push_back(std::move(event));
        }
        // Exactly one failure, and it comes last.
        ASSERT_EQ(qsizetype(events.size()), c.deliveredBefore + 1);
        EXPECT_EQ(events.back().kind, Kind::failed);
        EXPECT_EQ(events.back().closeCode, c.closeCode);
        EXPECT_TRUE(reader.hasEnded());
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(WebSocketFrameReaderTest, AMessageBeyondTheBoundIsPassedOverAndTheNextOneRead)
{
    const qsizetype bound = WebSocketFrameReader::maxMessageBytes;
    const QByteArray piece(64 * 1024, 'e');
    struct Case {
        const char* what;
        QByteArray head;        // the frames as sent
        // Sending the same piece again avoids building the payload in memory: 2 GB is 32768 pieces
        // of 65536 bytes.
        qint64 pieces = 0;      // then this many of `piece`, the rest of the payload
        Kind dropped = Kind::tooLong;
    };
    QByteArray manyFrames;
    for (int i = 0; i < 20; ++i)
        manyFrames += frame(i == 0 ? 0x1 : 0x0, piece, i == 19);
    // The twenty frames are equally long, so half of their bytes is exactly ten frames and the
    // ping lands on a frame boundary.
    const std::vector<Case> cases{
        {"one byte beyond the bound in two frames", frame(0x1, QByteArray(bound, 'a'), false) + frame(0x0, "b")},
        {"one frame of 2 MiB", frame(0x1, QByteArray(2 * bound, 'a'))},
        {"twenty frames of 64 KiB with a ping between",
         manyFrames.first(manyFrames.size() / 2) + frame(0x9, "p") + manyFrames.sliced(manyFrames.size() / 2)},
        {"a frame declaring 2 GB", frame(0x1, {}, true, false, quint64(1) << 31), (qint64(1) << 31) / piece.size()},
        {"a binary message beyond the bound", frame(0x2, {}, true, false, quint64(bound) + 1), 0, Kind::binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebSocketFrameReader reader;
        std::vector<Event> events;
        const auto take = [&](QByteArrayView bytes) {
            reader.append(bytes);
            // What is passed over is never held: at most a frame within
            // the bound waits whole.
            EXPECT_LE(reader.bufferedBytes(), bound + 14 + 64 * 1024);
            for (Event& event : readAll(reader))
                events.push_back(std::move(event));
        };
        QByteArray bytes = c.head;
        // The head of this case is a bare header declaring one byte more than the bound; its
        // payload is added here.
        if (c.dropped == Kind::binary)
            bytes += QByteArray(bound + 1, 'b');
        for (qsizetype at = 0; at < bytes.size(); at += 64 * 1024)
            take(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(64 * 1024, bytes.size() - at)));
        for (qint64 i = 0; i < c.pieces; ++i)
            take(piece);
        // This is read only if the skipping stopped at the exact end of the long message; one byte
        // off, and payload would be taken for a header.
        take(frame(0x1, "after"));
        // Only one case has a ping; without it, all cases expect the same two events.
        std::erase_if(events, [](const Event& event) { return event.kind == Kind::ping; });
        // A message passed over gives a single event, however many frames it had.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, c.dropped);
        EXPECT_EQ(events[1].kind, Kind::text);
        EXPECT_EQ(events[1].text, "after");
        EXPECT_FALSE(reader.hasEnded());
    }
}

TEST(WebSocketFrameReaderTest, AMessageOfExactlyTheBoundIsRead)
{
    const qsizetype bound = WebSocketFrameReader::maxMessageBytes;
    WebSocketFrameReader reader;
    // The second half is the bound less the first, so the sum is exact even for an odd bound.
    reader.append(frame(0x1, QByteArray(bound / 2, 'a'), false) + frame(0x0, QByteArray(bound - bound / 2, 'b')));
    const std::optional<Event> event = reader.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::text);
    // The letters are ASCII, so characters and bytes count the same.
    EXPECT_EQ(event->text.size(), bound);
    // A close without a code says 1005, no status.
    reader.append(frame(0x8, {}));
    const std::optional<Event> close = reader.next();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, Kind::close);
    EXPECT_EQ(close->closeCode, 1005);
}

} // namespace
} // namespace olvo
