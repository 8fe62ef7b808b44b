// The request parser and the response writer of the loopback server, on
// buffers: what a request becomes, when it is complete, when it is refused.
#include "automation/HttpWire.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>

namespace olvo {
namespace {

using Outcome = HttpWire::Parsed::Outcome;

// A literal passed here becomes a QByteArray that ends at its first NUL, so the requests below can
// be written as plain strings.
HttpWire::Parsed parse(const QByteArray& bytes)
{
    return HttpWire::parse(bytes);
}

TEST(HttpWire, RequestLineGivesMethodPathAndQuery)
{
    // The lower-case method must come out as POST, %20 must be decoded to a space, and `flag`,
    // which has no equals sign, must still be present with an empty value.
    const auto parsed = parse("post /mcp?token=a%20b&flag HTTP/1.1\r\n\r\n");
    ASSERT_EQ(parsed.outcome, Outcome::complete);
    EXPECT_EQ(parsed.request.method, "POST");
    EXPECT_EQ(parsed.request.path, "/mcp");
    const std::map<QString, QString> query{{"token", "a b"}, {"flag", ""}};
    // Compares the whole map, so an extra key fails the test as much as a missing one.
    EXPECT_EQ(parsed.request.query, query);
    EXPECT_TRUE(parsed.request.body.isEmpty());
}

TEST(HttpWire, QueryItemsKeepPlusAndTheLastRepeatWins)
{
    // The second x replaces 1+2, and the plus decoded from its %2B is not turned into a space
    // afterwards. `y==z` splits at the first equals sign, which leaves "=z" as the value. In the
    // path, %2F becomes an ordinary slash.
    const auto parsed = parse("GET /a%2Fb?x=1+2&x=%2B3&y==z HTTP/1.1\r\n\r\n");
    ASSERT_EQ(parsed.outcome, Outcome::complete);
    EXPECT_EQ(parsed.request.path, "/a/b");
    EXPECT_EQ(parsed.request.query.at("x"), "+3");
    EXPECT_EQ(parsed.request.query.at("y"), "=z");
}

TEST(HttpWire, RequestLineNeedsAtLeastTwoWords)
{
    struct Case {
        QByteArray line;
        Outcome outcome;
    };
    // Leading and repeated spaces count as one separator, and words after the second do not
    // matter. With a tab in place of the space the line is a single word, so it is refused like a
    // bare GET.
    const Case cases[] = {
        {"GET /mcp", Outcome::complete},             // no protocol version
        {"  GET   /mcp   extra words", Outcome::complete},
        {"GET", Outcome::malformed},
        {"", Outcome::malformed},
        {"GET\t/mcp", Outcome::malformed},           // only U+0020 separates
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.line + "\r\n\r\n").outcome, c.outcome) << c.line.constData();
}

TEST(HttpWire, HeaderNamesAreTrimmedAndLowerCasedAndTheLastWins)
{
    // The value of X-Thing ends in U+00A0, two bytes in UTF-8, which has to be trimmed like the
    // tabs and spaces. Origin splits at its first colon, so the one before the port stays in the
    // value.
    const QByteArray head = "POST /mcp HTTP/1.1\r\n"
                            "Authorization:Bearer x\r\n"
                            "  X-Thing \t:  \t spaced value \xC2\xA0\r\n"
                            "x-dup: first\r\n"
                            "X-DUP: second\r\n"
                            "no colon on this line\r\n"
                            "Origin: http://a:1\r\n"
                            "\r\n";
    const auto parsed = parse(head);
    ASSERT_EQ(parsed.outcome, Outcome::complete);
    const std::map<QString, QString> headers{{"authorization", "Bearer x"},
                                             {"x-thing", "spaced value"},
                                             {"x-dup", "second"},
                                             {"origin", "http://a:1"}};
    // The line without a colon must leave no entry and must not spoil the request either.
    EXPECT_EQ(parsed.request.headers, headers);
}

TEST(HttpWire, ContentLengthDecidesTheBody)
{
    struct Case {
        const char* length;
        QByteArray after;
        Outcome outcome;
        QByteArray body;
    };
    // The value is read as a signed decimal number: "007" takes seven bytes and "-0" is a valid
    // zero, while "-1" is refused. 9223372036854775807 still fits 64 bits but is over the size
    // limit. 16777217 is refused with three bytes received, so the limit is applied before the
    // body is waited for.
    const Case cases[] = {
        {"3", "abcdef", Outcome::complete, "abc"},           // bytes after the body are ignored
        {"+3", "abc", Outcome::complete, "abc"},
        {"-0", "abc", Outcome::complete, ""},
        {"007", "abcdefg", Outcome::complete, "abcdefg"},
        {"4", "abc", Outcome::incomplete, ""},
        {"3 ", "abc", Outcome::complete, "abc"},             // the value is trimmed first
        {"abc", "xyz", Outcome::malformed, ""},              // not a number
        {"", "abc", Outcome::malformed, ""},
        {"+", "abc", Outcome::malformed, ""},
        {"1 2", "abc", Outcome::malformed, ""},
        {"5, 5", "abcde", Outcome::malformed, ""},           // a list of lengths
        {"0x10", "abc", Outcome::malformed, ""},
        {"3.0", "abc", Outcome::malformed, ""},
        {"\xD9\xA3", "abc", Outcome::malformed, ""},          // a digit of another script
        {"99999999999999999999", "abc", Outcome::malformed, ""}, // too large for 64 bits
        {"9223372036854775808", "abc", Outcome::malformed, ""},
        {"9223372036854775807", "abc", Outcome::malformed, ""},
        {"-9223372036854775808", "abc", Outcome::malformed, ""},
        {"-1", "abc", Outcome::malformed, ""},
        {"16777217", "abc", Outcome::malformed, ""},
        {"16777216", "abc", Outcome::incomplete, ""},         // the limit itself waits for its bytes
    };
    for (const Case& c : cases) {
        // The length goes in as raw text, so the empty case is a header with an empty value, which
        // is refused, and not a missing header, which would mean an empty body.
        const auto parsed = parse(QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: ") + c.length + "\r\n\r\n" + c.after);
        EXPECT_EQ(parsed.outcome, c.outcome) << c.length;
        // Checked for every outcome: an incomplete or refused request must not expose the part of
        // the body that has arrived.
        EXPECT_EQ(parsed.request.body, c.body) << c.length;
        if (c.outcome == Outcome::malformed) {
            EXPECT_EQ(parsed.status, 400) << c.length;
        }
    }
}

TEST(HttpWire, RepeatedContentLengthLinesMustAgree)
{
    struct Case {
        QByteArray lines;
        Outcome outcome;
    };
    // Agreement is judged on the trimmed text, not on the number: "3" and "+3" are both valid
    // alone and mean the same, yet together they are refused. Other repeated headers simply let
    // the last one win.
    const Case cases[] = {
        {"Content-Length: 3\r\ncontent-length: 3\r\n", Outcome::complete},
        {"Content-Length: 3\r\nContent-Length:3 \r\n", Outcome::complete},
        {"Content-Length: 3\r\nContent-Length: 2\r\n", Outcome::malformed},
        {"Content-Length: 2\r\nX: y\r\nCONTENT-LENGTH: 3\r\n", Outcome::malformed},
        {"Content-Length: 3\r\nContent-Length: +3\r\n", Outcome::malformed},
    };
    for (const Case& c : cases) {
        const auto parsed = parse("POST /mcp HTTP/1.1\r\n" + c.lines + "\r\nabc");
        EXPECT_EQ(parsed.outcome, c.outcome) << c.lines.constData();
        if (c.outcome == Outcome::complete) {
            EXPECT_EQ(parsed.request.body, "abc");
        }
    }
}

TEST(HttpWire, TheLargestBodyIsAccepted)
{
    QByteArray request = "POST /mcp HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n";
    // The limit covers the body alone, since the head comes on top of these bytes. The 16777216
    // written in the head must equal maxRequestBytes; if the constant changes, the literal has to
    // change with it.
    request.append(HttpWire::maxRequestBytes, 'x');
    const auto parsed = parse(request);
    ASSERT_EQ(parsed.outcome, Outcome::complete);
    EXPECT_EQ(parsed.request.body.size(), HttpWire::maxRequestBytes);
}

TEST(HttpWire, WithoutContentLengthTheBodyIsEmpty)
{
    // The bytes after the head are left out of the body, and they make the request neither
    // incomplete nor malformed.
    const auto parsed = parse("POST /mcp HTTP/1.1\r\nHost: x\r\n\r\n{\"id\":1}");
    ASSERT_EQ(parsed.outcome, Outcome::complete);
    EXPECT_TRUE(parsed.request.body.isEmpty());
}

TEST(HttpWire, ABodyInATransferCodingNeedsALength)
{
    // Refused as soon as the head is there, whatever follows it.
    for (const QByteArray& lines : {QByteArray("Transfer-Encoding: chunked\r\n"),
                                    QByteArray("transfer-encoding: gzip, chunked\r\n"),
                                    QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"),
                                    QByteArray("Content-Length: 5\r\nTransfer-Encoding: identity\r\n")}) {
        // Six bytes follow the head, enough for the Content-Length of 5 in the last two cases, so
        // the transfer coding must win over a length that could be satisfied. Even `identity` is
        // refused.
        const auto parsed = parse("POST /mcp HTTP/1.1\r\n" + lines + "\r\n5\r\nhel");
        EXPECT_EQ(parsed.outcome, Outcome::malformed) << lines.constData();
        EXPECT_EQ(parsed.status, 411) << lines.constData();
    }
}

TEST(HttpWire, AHeadNeedsItsTerminatorAndValidUtf8)
{
    // The one CRLF ends the Host line; the head ends at an empty line after it. Bare line feeds do
    // not count as that ending, so the parser goes on waiting instead of refusing.
    EXPECT_EQ(parse("GET /mcp HTTP/1.1\r\nHost: x\r\n").outcome, Outcome::incomplete);
    EXPECT_EQ(parse("GET /mcp HTTP/1.1\n\n").outcome, Outcome::incomplete);
    EXPECT_EQ(parse("GET /m\xFF\xFE HTTP/1.1\r\n\r\n").outcome, Outcome::malformed);
    EXPECT_EQ(parse("GET /mcp HTTP/1.1\r\nX: \xC3\r\n\r\n").outcome, Outcome::malformed);
    // Invalid bytes in the body do not matter.
    EXPECT_EQ(parse("GET /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xFF\xFE").outcome, Outcome::complete);
}

TEST(HttpWire, ATargetThatIsNoUriReferenceIsThePathUnchanged)
{
    // The first target has a broken percent escape, the second an unclosed bracket in its host.
    // Both are still accepted, but `?token=x` stays part of the path, so no token appears in the
    // query.
    for (const char* target : {"/%zz?token=x", "http://[::1/mcp?token=x"}) {
        const auto parsed = parse(QByteArray("GET ") + target + " HTTP/1.1\r\n\r\n");
        ASSERT_EQ(parsed.outcome, Outcome::complete) << target;
        EXPECT_EQ(parsed.request.path, QString::fromLatin1(target));
        EXPECT_TRUE(parsed.request.query.empty()) << target;
    }
}

TEST(HttpWire, ReasonPhrases)
{
    // Statuses without a phrase of their own, even impossible ones such as -1, fall back to
    // "Error".
    const std::pair<int, const char*> table[] = {{200, "OK"},
                                                 {202, "Accepted"},
                                                 {204, "No Content"},
                                                 {400, "Bad Request"},
                                                 {401, "Unauthorized"},
                                                 {403, "Forbidden"},
                                                 {404, "Not Found"},
                                                 {405, "Method Not Allowed"},
                                                 {408, "Request Timeout"},
                                                 {411, "Length Required"},
                                                 {503, "Service Unavailable"},
                                                 {418, "Error"},
                                                 {500, "Error"},
                                                 {-1, "Error"}};
    for (const auto& [status, phrase] : table)
        EXPECT_EQ(HttpWire::reasonPhrase(status), phrase) << status;
}

// Returns the header lines sorted, so that tests do not depend on the order in which they are
// written; expected lists must be in byte order too.
QList<QByteArray> headerLines(const QByteArray& response)
{
    // The response must contain the empty line: without it indexOf gives -1, which is not a valid
    // length for first().
    const qsizetype end = response.indexOf("\r\n\r\n");
    QList<QByteArray> lines = response.first(end).split('\n');
    // Splitting at the line feed leaves a carriage return on the lines before the last; trimming
    // removes it.
    for (QByteArray& line : lines)
        line = line.trimmed();
    // Drops the status line. This has to come before the sort, which would put "Connection: close"
    // ahead of "HTTP/1.1 ..." and so lose a header instead.
    lines.removeFirst();
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(HttpWire, ARefusalHasTwoHeadersAndNoBody)
{
    const QByteArray bytes = HttpWire::serialize(HttpResponse{.status = 400, .headers = {}, .body = {}});
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    // A length of 0 is written out even though there is no body.
    EXPECT_EQ(headerLines(bytes), (QList<QByteArray>{"Connection: close", "Content-Length: 0"}));
}

TEST(HttpWire, TheServerOwnsLengthAndConnectionHeaders)
{
    // The handler's own Connection and Content-Length conflict with what the server will do: 99
    // has to become 5, the size of "hello".
    const HttpResponse response{.status = 418,
                                .headers = {{"Connection", "keep-alive"},
                                            {"Content-Length", "99"},
                                            {"X-Ünïcode", "värde"}},
                                .body = "hello"};
    const QByteArray bytes = HttpWire::serialize(response);
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 418 Error\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\nhello"));
    // Three lines exactly, so the handler's two values are replaced and not sent beside the
    // server's. The non-ASCII name and value go out as UTF-8.
    EXPECT_EQ(headerLines(bytes),
              (QList<QByteArray>{"Connection: close", "Content-Length: 5", QString("X-Ünïcode: värde").toUtf8()}));
}

} // namespace
} // namespace olvo
