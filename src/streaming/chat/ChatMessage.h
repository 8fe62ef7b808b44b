#pragma once

#include "streaming/control/StreamDestination.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <functional>

namespace olvo {

// One chat message as the chat clients deliver it and the chat widget draws
// it. A plain value, copied whole; equality covers every field, so the same
// chat line delivered twice gives two different messages.
struct ChatMessage {
    QUuid id;
    StreamDestination::Platform platform = StreamDestination::Platform::custom;
    QString author; // Twitch: the sender's login; YouTube: the display name
    QString text;   // as received, cut at maxTextLength
    QDateTime receivedAt; // when the client read it (the widget's expiry counts from it)
    // A word from the chat client to the streamer, not a viewer's message:
    // shown in the streamer's own chat list only, never drawn into the
    // stream nor counted as chat.
    bool isNotice = false;

    // The services cap a message at a few hundred characters and a name at a
    // few dozen; whatever a server sends beyond these bounds is cut, and the
    // cut text ends in cutMark so that a reader sees it was cut.
    static constexpr qsizetype maxTextLength = 2000;
    static constexpr qsizetype maxAuthorLength = 100;
    static const QString cutMark;
    // The most messages any reader of the chat keeps (the newest ones):
    // older messages of a flood are dropped before they are handed on.
    static constexpr qsizetype newestKept = 200;

    // A message with a fresh random id, received now: the author without
    // control characters or line breaks, the author and the text cut at
    // their bounds.
    static ChatMessage received(StreamDestination::Platform platform, QString author, QString text);
    // The notice a client hands on, without an author, in place of a message
    // too long to be read (more than a mebibyte), which it left out.
    static ChatMessage tooLongNotice(StreamDestination::Platform platform);
    static const QString tooLongText;
    // `text` when it holds at most `limit` characters; otherwise its first
    // characters (never half of a surrogate pair) followed by cutMark, in
    // `limit` characters all told.
    static QString cut(QString text, qsizetype limit);
    // The viewers' messages of `messages`, without the notices.
    static QList<ChatMessage> viewersOf(const QList<ChatMessage>& messages);

    bool operator==(const ChatMessage&) const = default;
};

// Where a chat client hands each message it reads: called on the client's
// own thread, one message at a time and in order. It must not wait for the
// thread that owns the client (stopping the client waits for it), nor
// destroy the client.
using ChatMessageHandler = std::function<void(const ChatMessage&)>;

} // namespace olvo

Q_DECLARE_METATYPE(olvo::ChatMessage)
