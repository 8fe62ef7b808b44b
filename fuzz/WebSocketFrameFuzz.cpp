// The chat clients' WebSocket frame reader on arbitrary bytes: read whole,
// and read again in pieces whose lengths come from the input, the two must
// give the same events. No text message passes the bound, what the reader
// holds stays within a message and a piece, and nothing follows the end.
#include "streaming/chat/WebSocketFrameReader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using olvo::WebSocketFrameReader;
using Event = WebSocketFrameReader::Event;

// Gives one input to two readers, one whole and one in pieces, and aborts at the first broken
// rule, which a libFuzzer run reports as a crash. Each reader is emptied through drain, which
// checks the events as they come out, and the two lists are then compared in order with same.
// Since fail doesn't return, code after a check may rely on what was checked.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "websocket frame: %s\n", what);
    std::abort();
}

bool same(const Event& a, const Event& b)
{
    return a.kind == b.kind && a.text == b.text && a.payload == b.payload && a.closeCode == b.closeCode;
}

void check(const Event& event)
{
    switch (event.kind) {
    case Event::Kind::text:
        // The bound counts bytes, while a QString's size counts UTF-16 units: é is one unit but
        // two bytes.
        if (event.text.toUtf8().size() > WebSocketFrameReader::maxMessageBytes)
            fail("a text message beyond the bound");
        break;
    case Event::Kind::ping:
    case Event::Kind::pong:
        if (event.payload.size() > WebSocketFrameReader::maxControlBytes)
            fail("a control frame beyond 125 bytes");
        break;
    case Event::Kind::failed:
        // In RFC 6455 these are a protocol error, data that doesn't fit its type, and a message
        // too big.
        if (event.closeCode != 1002 && event.closeCode != 1007 && event.closeCode != 1009)
            fail("a failure with an unexpected close code");
        break;
    case Event::Kind::close:
    case Event::Kind::binary:
        break;
    }
}

std::vector<Event> drain(WebSocketFrameReader& reader)
{
    std::vector<Event> events;
    while (std::optional<Event> event = reader.next()) {
        check(*event);
        const bool last = event->kind == Event::Kind::close || event->kind == Event::Kind::failed;
        events.push_back(std::move(*event));
        if (last && (!reader.hasEnded() || reader.next()))
            fail("an event after the end");
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    WebSocketFrameReader whole;
    whole.append(bytes);
    const std::vector<Event> expected = drain(whole);

    std::uint32_t state = 2166136261u;
    // Up to 16 leading bytes seed the sequence, so the same input is cut the same way on each run.
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i)
        state = (state ^ data[i]) * 16777619u;
    WebSocketFrameReader pieces;
    std::vector<Event> got;
    qsizetype at = 0;
    while (at < bytes.size()) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 12 bits, so a piece is 1 to 4096 bytes, or what remains if that is
        // less. The added 1 keeps the loop moving.
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, 1 + (state >> 20) % 4096);
        pieces.append(bytes.sliced(at, piece));
        at += piece;
        for (Event& event : drain(pieces))
            got.push_back(std::move(event));
        // 14 bytes is the longest frame header: 2 fixed, 8 of extended length and 4 of mask.
        if (pieces.bufferedBytes() > WebSocketFrameReader::maxMessageBytes + 14 + piece)
            fail("the reader holds more than a frame and a piece");
    }
    if (got.size() != expected.size())
        fail("read in pieces, the events differ in number");
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], expected[i]))
            fail("read in pieces, an event differs");
    return 0;
}
