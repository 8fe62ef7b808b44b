/*
 * Rewrites H.264 from start-code framing to length-prefixed framing and builds the decoder record
 * that goes with it. Both public functions walk their input through one splitter, which hands them
 * non-empty units as pointers into the caller's bytes, and tell the units apart by the type in the
 * low five bits of the first byte. The 4-byte lengths written before the units are the size the
 * record announces, so the two must change together.
 */
#include "platform/livekit/AvcFormat.h"

#include <functional>

namespace olvo::livekit_detail {

namespace {

constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalAccessUnitDelimiter = 9;

// Calls `unit` with each NAL unit of an Annex B byte stream, start codes and
// the zero bytes before them removed.
void forEachNalUnit(const uint8_t* data, std::size_t size, const std::function<void(const uint8_t*, std::size_t)>& unit)
{
    // The offset just after the start code at or after `from`, or `size`.
    auto nextStart = [&](std::size_t from, std::size_t* codeAt) {
        // A start code in the last three bytes is still found; the offset after it equals size,
        // which ends the walk.
        for (std::size_t i = from; i + 3 <= size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                *codeAt = i;
                return i + 3;
            }
        }
        *codeAt = size;
        return size;
    };
    // Bytes ahead of the first start code are passed over, and a stream without one gives no
    // units.
    std::size_t codeAt = 0;
    std::size_t begin = nextStart(0, &codeAt);
    while (begin < size) {
        std::size_t nextCode = size;
        const std::size_t next = nextStart(begin, &nextCode);
        std::size_t end = nextCode;
        while (end > begin && data[end - 1] == 0) // trailing zeros belong to the next start code
            --end;
        // Two start codes in a row leave nothing between them; skipping that lets the callbacks
        // read nal[0] without a check.
        if (end > begin)
            unit(data + begin, end - begin);
        begin = next;
    }
}

void appendBigEndian(QByteArray& out, uint32_t value, int bytes)
{
    // Highest byte first: 300 in two bytes comes out as 01 2C.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray annexBToAvcc(const uint8_t* data, std::size_t size)
{
    QByteArray out;
    // Each 3-byte start code grows to a 4-byte length, so the result can be larger than the input;
    // append() makes more room if 16 bytes are not enough.
    out.reserve(qsizetype(size + 16));
    forEachNalUnit(data, size, [&](const uint8_t* nal, std::size_t length) {
        const uint8_t type = nal[0] & 0x1F;
        if (type == kNalSps || type == kNalPps || type == kNalAccessUnitDelimiter)
            return;
        appendBigEndian(out, uint32_t(length), 4);
        out.append(reinterpret_cast<const char*>(nal), qsizetype(length));
    });
    return out;
}

QByteArray avcDecoderConfiguration(const QByteArray& annexBParameterSets)
{
    QByteArray sps;
    QByteArray pps;
    const auto* data = reinterpret_cast<const uint8_t*>(annexBParameterSets.constData());
    forEachNalUnit(data, std::size_t(annexBParameterSets.size()), [&](const uint8_t* nal, std::size_t length) {
        const uint8_t type = nal[0] & 0x1F;
        if (type == kNalSps && sps.isEmpty())
            sps = QByteArray(reinterpret_cast<const char*>(nal), qsizetype(length));
        else if (type == kNalPps && pps.isEmpty())
            pps = QByteArray(reinterpret_cast<const char*>(nal), qsizetype(length));
    });
    // The record copies SPS bytes 1 to 3, so a shorter SPS cannot serve, and both sizes must fit
    // the 16-bit length fields.
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return {};

    const auto profile = uint8_t(sps[1]);
    QByteArray record;
    record.append(char(1));           // configurationVersion
    record.append(sps[1]);            // AVCProfileIndication
    record.append(sps[2]);            // profile_compatibility
    record.append(sps[3]);            // AVCLevelIndication
    record.append(char(0xFF));        // reserved, lengthSizeMinusOne = 3
    record.append(char(0xE0 | 1));    // reserved, one SPS
    appendBigEndian(record, uint32_t(sps.size()), 2);
    record.append(sps);
    record.append(char(1));           // one PPS
    appendBigEndian(record, uint32_t(pps.size()), 2);
    record.append(pps);
    // These profiles carry four more bytes: a High profile record (100) gets them, a Baseline one
    // (66) ends with its PPS.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        record.append(char(0xFC | 1)); // chroma_format 4:2:0
        record.append(char(0xF8 | 0)); // bit_depth_luma_minus8
        record.append(char(0xF8 | 0)); // bit_depth_chroma_minus8
        record.append(char(0));        // no SPS extensions
    }
    return record;
}

} // namespace olvo::livekit_detail
