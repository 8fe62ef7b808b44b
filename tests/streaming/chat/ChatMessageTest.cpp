// The chat message record: every delivery is a message of its own,
// equality covers every field, and what a server sends is bounded.
#include "streaming/chat/ChatMessage.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(ChatMessageTest, TheSameLineDeliveredTwiceGivesTwoMessages)
{
    const ChatMessage first = ChatMessage::received(StreamDestination::Platform::twitch, "ann", "hello");
    const ChatMessage second = ChatMessage::received(StreamDestination::Platform::twitch, "ann", "hello");
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
    EXPECT_EQ(first.author, "ann");
    EXPECT_EQ(first.text, "hello");
    EXPECT_LE(qAbs(first.receivedAt.msecsTo(QDateTime::currentDateTimeUtc())), 5000);
}

TEST(ChatMessageTest, MessagesDifferingInOneFieldAreNotEqual)
{
    const ChatMessage base = ChatMessage::received(StreamDestination::Platform::youtube, "Bea", "hi there");
    ChatMessage later = base;
    later.receivedAt = base.receivedAt.addMSecs(1);
    ChatMessage otherPlatform = base;
    otherPlatform.platform = StreamDestination::Platform::twitch;
    ChatMessage otherAuthor = base;
    otherAuthor.author = "bea";
    ChatMessage otherText = base;
    otherText.text = "hi there ";
    for (const ChatMessage& changed : {later, otherPlatform, otherAuthor, otherText})
        EXPECT_NE(base, changed);
}

// A message or a name of any length from a server is cut at its bound with
// a mark that says so; a name loses its control characters and line breaks.
TEST(ChatMessageTest, TextsAreCutAtTheirBoundsAndNamesLoseControlCharacters)
{
    const qsizetype textBound = ChatMessage::maxTextLength;
    const QString megabyte(1 << 20, u'x');
    const ChatMessage huge = ChatMessage::received(StreamDestination::Platform::twitch, megabyte, megabyte);
    EXPECT_EQ(huge.text.size(), textBound);
    EXPECT_TRUE(huge.text.endsWith(ChatMessage::cutMark));
    EXPECT_TRUE(huge.text.startsWith(QString(textBound - ChatMessage::cutMark.size(), u'x')));
    EXPECT_EQ(huge.author.size(), ChatMessage::maxAuthorLength);
    EXPECT_TRUE(huge.author.endsWith(ChatMessage::cutMark));

    // At the bound nothing is cut; a pair of surrogates is never halved.
    const QString full(textBound, u'y');
    EXPECT_EQ(ChatMessage::received(StreamDestination::Platform::youtube, "a", full).text, full);
    const QString emoji = QString(textBound - ChatMessage::cutMark.size() - 1, u'z') + QStringLiteral("👋👋");
    const QString cut = ChatMessage::cut(emoji, textBound);
    EXPECT_LE(cut.size(), textBound);
    EXPECT_FALSE(cut.at(cut.size() - ChatMessage::cutMark.size() - 1).isHighSurrogate());

    const std::vector<std::pair<QString, QString>> names{
        {QStringLiteral("ann"), QStringLiteral("ann")},
        {QStringLiteral("Zoë 👋"), QStringLiteral("Zoë 👋")},
        {QStringLiteral("ev\u001b[31mil"), QStringLiteral("ev[31mil")},
        {QStringLiteral("two\r\nOlvo: lines"), QStringLiteral("twoOlvo: lines")},
        {QStringLiteral("tab\tbell\u0007del\u007f"), QStringLiteral("tabbelldel")},
        {QStringLiteral("sep\u2028par\u2029a"), QStringLiteral("seppara")},
        {QStringLiteral("\u0001\u0002"), QString()},
    };
    for (const auto& [sent, kept] : names) {
        SCOPED_TRACE(sent.toStdString());
        EXPECT_EQ(ChatMessage::received(StreamDestination::Platform::twitch, sent, "hi").author, kept);
    }
    // The text itself is kept as sent, line breaks included.
    EXPECT_EQ(ChatMessage::received(StreamDestination::Platform::twitch, "a", "one\ntwo").text, "one\ntwo");
}

} // namespace
} // namespace olvo
