/*
 * Builds the messages of the audio layer's exceptions. The constructor joins the sentence for the
 * kind with the detail, if there is one, so timedOut with "connecting" reads "The sound server did
 * not answer in time: connecting".
 */
#include "platform/audio/AudioError.h"

namespace olvo {

namespace {

std::string describe(AudioError::Kind kind, const QString& detail)
{
    QString text = AudioError::description(kind);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toStdString();
}

} // namespace

AudioError::AudioError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail))
    , m_kind(kind)
    , m_detail(detail)
{
}

QString AudioError::description(Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no sentence.
    switch (kind) {
    case Kind::noServer:
        return QStringLiteral("No sound server is available");
    case Kind::noSuchDevice:
        return QStringLiteral("The audio device does not exist");
    case Kind::streamFailed:
        return QStringLiteral("The sound server refused the audio stream");
    case Kind::timedOut:
        return QStringLiteral("The sound server did not answer in time");
    case Kind::invalidFormat:
        return QStringLiteral("The audio format is not supported");
    case Kind::invalidArgument:
        return QStringLiteral("The audio data or an effect setting is not valid");
    case Kind::processingFailed:
        return QStringLiteral("The audio could not be processed");
    }
    // Reached only by a value outside the listed kinds.
    return QStringLiteral("Audio error");
}

} // namespace olvo
