/*
 * Builds the exception's message by joining a fixed sentence for its kind with the caller's
 * detail, and keeps the kind for whoever catches it.
 */
#include "platform/livekit/LiveStreamError.h"
#include "platform/livekit/ErrorSentence.h"

namespace olvo {

LiveStreamError::LiveStreamError(Kind kind, const QString& detail)
    : std::runtime_error(livekit_detail::errorSentence(description(kind), detail))
    , m_kind(kind)
{
}

QString LiveStreamError::description(Kind kind)
{
    switch (kind) {
    case Kind::invalidVideoSettings:
        return QStringLiteral("The stream can't use these video settings");
    case Kind::invalidAudioSettings:
        return QStringLiteral("The stream can't use these audio settings");
    case Kind::encoderUnavailable:
        return QStringLiteral("The stream's encoder couldn't start");
    }
    // Only a value outside the three kinds gets here, since each case returns.
    return QStringLiteral("The stream failed");
}

} // namespace olvo
