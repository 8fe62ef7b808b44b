// The request of a connection read as its bytes arrive: however the bytes are
// cut, each step says what the parser says of all of them at once.
#include "automation/HttpRequestReader.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Outcome = HttpWire::Parsed::Outcome;

// Compares every part of the two results with EXPECT, so one run shows all the differences. `what`
// is the input, printed to tell which request and which cut failed.
void expectSame(const HttpWire::Parsed& actual, const HttpWire::Parsed& expected, const QByteArray& what)
{
    EXPECT_EQ(actual.outcome, expected.outcome) << what.constData();
    EXPECT_EQ(actual.status, expected.status) << what.constData();
    EXPECT_EQ(actual.requestBytes, expected.requestBytes) << what.constData();
    EXPECT_EQ(actual.request.method, expected.request.method) << what.constData();
    EXPECT_EQ(actual.request.path, expected.request.path) << what.constData();
    EXPECT_EQ(actual.request.query, expected.request.query) << what.constData();
    EXPECT_EQ(actual.request.headers, expected.request.headers) << what.constData();
    EXPECT_EQ(actual.request.body, expected.request.body) << what.constData();
}

// Besides plain requests these hold surplus bytes after the body, a body shorter than announced, a
// repeated length, a chunked body, and stray line ends, where a cut may fall inside a separator.
const QByteArray requests[] = {
    "POST /mcp?token=t HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
    "POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello, and more",
    "GET / HTTP/1.1\r\n\r\n",
    "GET /\r\n\r\n\r\n\r\n",
    "POST /mcp HTTP/1.1\r\nContent-Length: 9\r\n\r\nshort",
    "POST /mcp HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello",
    "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    "GET\r\n\r\n",
    "GET /\xFF HTTP/1.1\r\n\r\n",
    "GET / HTTP/1.1\r\nX: a\r\r\n\n\r\n",
};

TEST(HttpRequestReader, EveryStepSaysWhatTheParserSaysOfTheBytesSoFar)
{
    for (const QByteArray& request : requests) {
        // Byte by byte.
        HttpRequestReader reader;
        for (qsizetype end = 1; end <= request.size(); ++end) {
            // The reader gets one new byte, while the parser gets the whole prefix from the start.
            // The two must agree at each length, also while the request is incomplete.
            const HttpWire::Parsed step = reader.append(request.sliced(end - 1, 1));
            expectSame(step, HttpWire::parse(request.first(end)), request.first(end));
            // Once the outcome is settled the reader gets no more bytes. Surplus after a finished
            // request is therefore left to the two-piece loop below.
            if (step.outcome != Outcome::incomplete)
                break;
        }
        // In two pieces, cut anywhere.
        for (qsizetype cut = 0; cut <= request.size(); ++cut) {
            // A new reader for each cut, so no state carries over. The cuts at 0 and at the full
            // size also cover an empty first and an empty second piece.
            HttpRequestReader halves;
            const HttpWire::Parsed first = halves.append(request.first(cut));
            if (first.outcome != Outcome::incomplete)
                continue;
            expectSame(halves.append(request.sliced(cut)), HttpWire::parse(request), request);
        }
    }
}

TEST(HttpRequestReader, KnowsWhenTheHeadIsWhole)
{
    HttpRequestReader reader;
    // Stops one byte short of the blank line that ends the head: the final \n is still to come.
    reader.append("POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r");
    EXPECT_FALSE(reader.hasHead());
    EXPECT_EQ(reader.append("\nab").outcome, Outcome::incomplete);
    EXPECT_TRUE(reader.hasHead());
    EXPECT_EQ(reader.bufferedBytes(), 43);
    const HttpWire::Parsed done = reader.append("cd");
    ASSERT_EQ(done.outcome, Outcome::complete);
    EXPECT_EQ(done.request.body, "abcd");
    // Clearing has to drop the knowledge of the head along with the bytes, or the next request
    // would be read against the old one.
    reader.clear();
    EXPECT_FALSE(reader.hasHead());
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

} // namespace
} // namespace olvo
