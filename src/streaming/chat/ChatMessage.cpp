/*
 * Builds the chat message values and bounds their strings. Both factories go through cut(), a
 * notice being an ordinary received message with its flag set, and viewersOf() later uses that
 * flag to keep notices apart.
 */
#include "streaming/chat/ChatMessage.h"

#include <algorithm>
#include <utility>

namespace olvo {

const QString ChatMessage::cutMark = QStringLiteral(" [\u2026]");
const QString ChatMessage::tooLongText = QStringLiteral("A chat message too long to show (over 1 MiB) was left out.");

QString ChatMessage::cut(QString text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Room for the mark comes out of the limit: the mark is 4 UTF-16 units, so a limit of 100
    // keeps 96 units, or 95 when the 96th is the first half of a surrogate pair.
    qsizetype kept = std::max<qsizetype>(0, limit - cutMark.size());
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    text.truncate(kept);
    text += cutMark;
    return text;
}

ChatMessage ChatMessage::received(StreamDestination::Platform platform, QString author, QString text)
{
    // Control characters and line breaks would let a name pass for a line
    // of its own; they are dropped before the name is bounded.
    author.removeIf([](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    });
    return {QUuid::createUuid(), platform, cut(std::move(author), maxAuthorLength), cut(std::move(text), maxTextLength),
            QDateTime::currentDateTimeUtc()};
}

ChatMessage ChatMessage::tooLongNotice(StreamDestination::Platform platform)
{
    ChatMessage notice = received(platform, QString(), tooLongText);
    notice.isNotice = true;
    return notice;
}

QList<ChatMessage> ChatMessage::viewersOf(const QList<ChatMessage>& messages)
{
    // Without a notice the given list itself goes back, sharing its data, so the usual case copies
    // no messages.
    if (std::none_of(messages.cbegin(), messages.cend(), [](const ChatMessage& m) { return m.isNotice; }))
        return messages;
    QList<ChatMessage> viewers;
    viewers.reserve(messages.size());
    for (const ChatMessage& message : messages) {
        if (!message.isNotice)
            viewers.append(message);
    }
    return viewers;
}

} // namespace olvo
