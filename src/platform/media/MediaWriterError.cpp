#include "platform/media/MediaWriterError.h"

namespace olvo {

namespace {

std::string composeMessage(MediaWriterError::Kind kind, const QString& detail)
{
    QString text = MediaWriterError::description(kind);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toStdString();
}

} // namespace

MediaWriterError::MediaWriterError(Kind kind, const QString& detail)
    : std::runtime_error(composeMessage(kind, detail))
    , m_kind(kind)
{
}

QString MediaWriterError::description(Kind kind)
{
    switch (kind) {
    case Kind::invalidSettings:
        return QStringLiteral("The media writer settings are not valid");
    case Kind::cannotCreate:
        return QStringLiteral("The media file cannot be created");
    case Kind::encoderUnavailable:
        return QStringLiteral("The encoder is not available");
    case Kind::invalidInput:
        return QStringLiteral("The media data does not fit the file");
    case Kind::encodeFailed:
        return QStringLiteral("The media cannot be encoded");
    case Kind::writeFailed:
        return QStringLiteral("The media file cannot be written");
    case Kind::notWriting:
        return QStringLiteral("The media writer is not writing");
    }
    return QStringLiteral("Media writer error");
}

} // namespace olvo
