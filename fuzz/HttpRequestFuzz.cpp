// The loopback server's request reader on arbitrary bytes: the parser on the
// whole, and the reader of a connection on the same bytes cut in pieces,
// which must come to the same outcome as the parser. A complete request is
// then echoed through the response writer.
#include "automation/HttpRequestReader.h"
#include "automation/HttpWire.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using olvo::HttpWire;

bool same(const HttpWire::Parsed& a, const HttpWire::Parsed& b)
{
    return a.outcome == b.outcome && a.status == b.status && a.requestBytes == b.requestBytes &&
           a.request.method == b.request.method && a.request.path == b.request.path &&
           a.request.query == b.request.query && a.request.headers == b.request.headers &&
           a.request.body == b.request.body;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "http request: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HttpWire::Parsed whole = HttpWire::parse(bytes);

    if (whole.outcome == HttpWire::Parsed::Outcome::complete) {
        if (whole.requestBytes > bytes.size() || whole.request.body.size() > HttpWire::maxRequestBytes)
            fail("a complete request claims more bytes than there are");
        olvo::HttpResponse echo{.status = 200, .headers = whole.request.headers, .body = whole.request.body};
        echo.headers.insert(whole.request.query.begin(), whole.request.query.end());
        const QByteArray written = HttpWire::serialize(echo);
        if (!written.startsWith("HTTP/1.1 200 OK\r\n") || !written.endsWith(whole.request.body))
            fail("the echo is not written as it should be");
    }

    // Piece lengths from 1 to 64 drawn from the input itself, so that each
    // input is cut the same way every time.
    std::uint32_t state = 2166136261u;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i)
        state = (state ^ data[i]) * 16777619u;
    olvo::HttpRequestReader reader;
    HttpWire::Parsed step;
    qsizetype at = 0;
    do {
        state = state * 1664525u + 1013904223u;
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, 1 + (state >> 24) % 64);
        step = reader.append(QByteArrayView(bytes).sliced(at, piece));
        at += piece;
    } while (step.outcome == HttpWire::Parsed::Outcome::incomplete && at < bytes.size());

    // The reader may finish before the end: what follows a request is never
    // read, so the parser must say the same of the whole.
    if (!same(step, HttpWire::parse(bytes.first(at))))
        fail("the reader differs from the parser on the bytes it has read");
    if (step.outcome != HttpWire::Parsed::Outcome::incomplete && !same(step, whole))
        fail("the reader's outcome differs from the parser's on all the bytes");
    return 0;
}
