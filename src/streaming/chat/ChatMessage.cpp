#include "streaming/chat/ChatMessage.h"

#include <utility>

namespace olvo {

ChatMessage ChatMessage::received(StreamDestination::Platform platform, QString author, QString text)
{
    return {QUuid::createUuid(), platform, std::move(author), std::move(text), QDateTime::currentDateTimeUtc()};
}

} // namespace olvo
