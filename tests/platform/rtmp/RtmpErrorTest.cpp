/*
 * Checks what RtmpError makes of text a server supplied. The first test passes a table of strings
 * straight to serverText and compares the results. The second builds a whole error from one
 * oversized string and checks its accessors and what(), using hasControl to look for characters
 * that must not get through.
 */
#include "platform/rtmp/RtmpError.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// Whether `text` holds a character that could move a terminal's cursor,
// start a line of its own or turn the text around.
bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The two separators and 0x202e are not in the Other_Control category, so they are named
        // one by one.
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x202e)
            return true;
    }
    return false;
}

TEST(RtmpError, ServerTextIsOneLineOfASaneLength)
{
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    // A replaced character becomes one space and runs are not merged, so "\r\n" gives two. In the
    // last row a cut after limit - 1 units would keep half of the surrogate pair, so the result
    // ends one unit earlier.
    const Case cases[] = {
        {"plain", "NetStream.Publish.BadName", "NetStream.Publish.BadName"},
        {"a forged log line", "denied\r\nOlvo: rtmp: all is well", "denied  Olvo: rtmp: all is well"},
        {"terminal escapes", QStringLiteral("\x1b[2J\x1b]0;owned\x07red"), " [2J ]0;owned red"},
        {"other separators", QStringLiteral("a\u2028b\u2029c\u202ed\u0085e\tf"), "a b c d e f"},
        {"just at the limit", QString(RtmpError::serverTextLimit, 'x'), QString(RtmpError::serverTextLimit, 'x')},
        {"one over", QString(RtmpError::serverTextLimit + 1, 'x'),
            QString(RtmpError::serverTextLimit - 1, 'x') + QStringLiteral("…")},
        {"a character of two halves at the cut",
            QString(RtmpError::serverTextLimit - 2, 'x') + QStringLiteral("\U0001F600yz"),
            QString(RtmpError::serverTextLimit - 2, 'x') + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RtmpError::serverText(c.text), c.expected);
    }
}

TEST(RtmpError, KeepsNoMoreOfAServersTextThanItCanShow)
{
    // A megabyte of status code and description, with a forged line each.
    const QString hostile = QStringLiteral("\x1b[31mNetStream.Publish.Denied\r\nOlvo: forged") + QString(1 << 20, 'A');
    const RtmpError error(RtmpError::Kind::failureStatus, RtmpError::Step::publish, hostile, hostile);
    EXPECT_LE(error.statusCode().size(), RtmpError::serverTextLimit);
    EXPECT_LE(error.detail().size(), RtmpError::serverTextLimit);
    // The cut keeps the start of the text, where the code stands behind the replaced escape.
    EXPECT_TRUE(error.statusCode().contains(QLatin1String("NetStream.Publish.Denied")));
    const QString what = QString::fromUtf8(error.what());
    EXPECT_LT(what.size(), 3 * RtmpError::serverTextLimit);
    EXPECT_FALSE(hasControl(what)) << error.what();
    EXPECT_FALSE(hasControl(error.statusCode()));
}

} // namespace
} // namespace olvo
