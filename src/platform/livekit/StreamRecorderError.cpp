/*
 * Turns a recorder failure into an exception: the constructor looks up the fixed sentence for the
 * kind, joins the detail to it for what(), and keeps the kind so that callers can branch on it.
 */
#include "platform/livekit/StreamRecorderError.h"
#include "platform/livekit/ErrorSentence.h"

namespace olvo {

StreamRecorderError::StreamRecorderError(Kind kind, const QString& detail)
    : std::runtime_error(livekit_detail::errorSentence(description(kind), detail))
    , m_kind(kind)
{
}

QString StreamRecorderError::description(Kind kind)
{
    switch (kind) {
    case Kind::invalidInterval:
        return QStringLiteral("The recording's fragment interval isn't valid");
    case Kind::alreadyRecording:
        return QStringLiteral("The recorder is already recording");
    case Kind::notRecording:
        return QStringLiteral("The recorder isn't recording");
    case Kind::fileExists:
        return QStringLiteral("A file already exists where the recording would go");
    case Kind::cannotWrite:
        return QStringLiteral("The recording can't be written");
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return QStringLiteral("The recording failed");
}

} // namespace olvo
