// The chat message record: every delivery is a message of its own, and
// equality covers every field.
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

} // namespace
} // namespace olvo
