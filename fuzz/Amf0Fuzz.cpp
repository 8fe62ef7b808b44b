// The AMF0 decoder on arbitrary bytes, as a server's command or data message
// brings them: it either refuses them or gives values that the encoder writes
// back into bytes that decode and encode to the very same bytes.
#include "platform/rtmp/Amf0.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace olvo::rtmp_detail;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "amf0: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<AmfValue> values;
    try {
        values = decodeAmf0(bytes);
    } catch (const AmfFormatError&) {
        return 0;
    }
    // What the connection asks of a command's values.
    for (const AmfValue& value : values) {
        (void)value.stringProperty(QStringLiteral("code"));
        (void)value.stringProperty(QStringLiteral("description"));
    }
    // Values read past (strict arrays, dates) come back as undefined and
    // texts as valid UTF-8: the first encoding is the fixed point.
    const QByteArray encoded = encodeAmf0(values);
    std::vector<AmfValue> again;
    try {
        again = decodeAmf0(encoded);
    } catch (const AmfFormatError&) {
        fail("the encoder wrote what the decoder refuses");
    }
    if (again.size() != values.size())
        fail("the values read back are not as many");
    if (encodeAmf0(again) != encoded)
        fail("the values read back encode otherwise");
    return 0;
}
