// What a Wayland screen share reads from outside, on arbitrary input: the
// values of the desktop portal's answers (a tree of D-Bus values of any
// type, as the bus would deliver them) and the layout of a PipeWire buffer
// (its chunk, its crop and its pointer metadata over bytes of exactly their
// size). The readers may refuse with a CaptureError; whatever they accept
// must hold: a kept restore token is a plain one, a text fit to show, a
// picture no larger than asked.
//
// The first byte chooses: even, the portal's answers; odd, a buffer.
//   answers: a count of arguments, then each value as a tree (see value()).
//   buffer:  format (1), width (2), height (2), longest side (2), chunk
//            offset (4), size (4), stride (4), flags (1), crop x, y, width,
//            height (4 each), pointer metadata size (2), then the pointer
//            metadata and the picture's memory, each exactly the bytes left.
#include "platform/capture/CaptureError.h"
#include "platform/capture/ScreenCastReply.h"
#include "platform/capture/SharedScreenBuffer.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace olvo;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "screen share: %s\n", what);
    std::abort();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::uint32_t word(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t(byte()) << (8 * i);
        return value;
    }
    QString text()
    {
        const std::size_t length = std::min<std::size_t>(word(2), size);
        const QString read = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length));
        data += length;
        size -= length;
        return read;
    }
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        count = std::min(count, size);
        std::vector<std::uint8_t> read(data, data + count);
        data += count;
        size -= count;
        return read;
    }
};

// The types a desktop should send and those broken ones were seen sending.
const char* const signatures[] = {"u", "s", "o", "b", "i", "v", "a{sv}", "a(ua{sv})", "(ua{sv})", "{sv}", "a(si)",
    "a{su}", "a(u)", "as", "", "h"};
constexpr int signatureCount = int(sizeof signatures / sizeof signatures[0]);

// A value: one byte picks its signature (low four bits) and its content
// (the rest: a number, a text, a boolean or up to four values inside).
PortalValue value(Input& in, int depth)
{
    PortalValue read;
    const std::uint8_t pick = in.byte();
    read.signature = QString::fromLatin1(signatures[pick % signatureCount]);
    switch ((pick / signatureCount) % 4) {
    case 0:
        read.basic = uint(in.word(4));
        break;
    case 1:
        read.basic = in.text();
        break;
    case 2:
        read.basic = bool(in.byte() & 1);
        break;
    default:
        if (depth < 8) {
            const int count = in.byte() % 5;
            for (int i = 0; i < count; ++i)
                read.items.push_back(value(in, depth + 1));
        }
        break;
    }
    return read;
}

void checkText(const QString& text)
{
    if (text.size() > CaptureError::detailLimit + 1)
        fail("a text longer than kept");
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            fail("a text with a control character");
}

template <typename Read>
void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const CaptureError& error) {
        checkText(error.detail());
    }
}

void answers(Input& in)
{
    std::vector<PortalValue> arguments;
    const int count = in.byte() % 4;
    for (int i = 0; i < count; ++i)
        arguments.push_back(value(in, 0));
    const PortalValue first = arguments.empty() ? PortalValue() : arguments.front();
    readOrRefuse([&] { ScreenCastReply::readResponse(arguments, "fuzzing"); });
    readOrRefuse([&] { ScreenCastReply::readRequestHandle(arguments, "fuzzing"); });
    readOrRefuse([&] { ScreenCastReply::readProperties(arguments); });
    readOrRefuse([&] { ScreenCastReply::readSessionHandle(first); });
    readOrRefuse([&] {
        const ScreenCastReply::Started started = ScreenCastReply::readStarted(first);
        if (!started.restoreToken.isEmpty() && !ScreenCastReply::keptRestoreToken(started.restoreToken))
            fail("a restore token kept that is no plain one");
    });
    const QString token = in.text();
    if (const std::optional<QString> kept = ScreenCastReply::keptRestoreToken(token)) {
        if (kept->size() > ScreenCastReply::tokenLimit)
            fail("a restore token longer than kept");
    }
    checkText(CaptureError(CaptureError::Kind::captureFailed, token).detail());
}

void buffer(Input& in)
{
    const auto format = SharedPixelFormat(in.byte() % 4);
    const int width = int(in.word(2) % 512);
    const int height = int(in.word(2) % 512);
    const int longest = 2 + int(in.word(2) % 600);
    SharedScreenBuffer layout;
    layout.chunkOffset = in.word(4);
    layout.chunkSize = in.word(4);
    layout.chunkStride = std::int32_t(in.word(4));
    const std::uint8_t flags = in.byte();
    layout.corrupted = flags & 1;
    const FrameRegion crop {int(in.word(4)), int(in.word(4)), int(in.word(4)), int(in.word(4))};
    if (flags & 2)
        layout.crop = crop;
    const std::vector<std::uint8_t> pointer = in.bytes(in.word(2));
    const std::vector<std::uint8_t> memory = in.bytes(in.size);
    // Copies of exactly their sizes, so that a read past either is caught.
    layout.pointer = pointer.empty() ? nullptr : pointer.data();
    layout.pointerSize = std::uint32_t(pointer.size());
    layout.data = memory.empty() ? nullptr : memory.data();
    layout.maxSize = std::uint32_t(memory.size());

    const SharedScreenPicture read = readSharedScreenPicture(layout, format, width, height, longest);
    if (!read.image.isNull()) {
        if (!read.problem.isEmpty())
            fail("a picture with a problem");
        if (std::max(read.image.width(), read.image.height()) > longest)
            fail("a picture larger than asked");
    }
    if (const std::optional<SharedPointer> cursor = readSharedPointer(layout.pointer, layout.pointerSize)) {
        if (cursor->picture.width() > largestSharedPointer || cursor->picture.height() > largestSharedPointer)
            fail("a pointer larger than kept");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in {data, size};
    if (in.byte() % 2 == 0)
        answers(in);
    else
        buffer(in);
    return 0;
}
