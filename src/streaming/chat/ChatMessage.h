#pragma once

#include "streaming/control/StreamDestination.h"

#include <QDateTime>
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
    QString text;   // as received, unchanged
    QDateTime receivedAt; // when the client read it (the widget's expiry counts from it)

    // A message with a fresh random id, received now.
    static ChatMessage received(StreamDestination::Platform platform, QString author, QString text);

    bool operator==(const ChatMessage&) const = default;
};

// Where a chat client hands each message it reads: called on the client's
// own thread, one message at a time and in order. It must not wait for the
// thread that owns the client (stopping the client waits for it), nor
// destroy the client.
using ChatMessageHandler = std::function<void(const ChatMessage&)>;

} // namespace olvo

Q_DECLARE_METATYPE(olvo::ChatMessage)
