/*
 * Turns an error kind and an optional detail into one message at construction, which
 * std::runtime_error keeps for what(). Kind and detail are also stored apart, so a handler can
 * branch on them without parsing text.
 */
#include "platform/media/MediaError.h"

namespace olvo {

namespace {

std::string composeMessage(MediaError::Kind kind, const QString& detail)
{
    QString text = MediaError::description(kind);
    // An empty detail leaves the bare sentence, with no trailing colon.
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toStdString();
}

} // namespace

// The base is initialised before the members, so the message is composed from the arguments, not
// from m_kind and m_detail.
MediaError::MediaError(Kind kind, const QString& detail)
    : std::runtime_error(composeMessage(kind, detail))
    , m_kind(kind)
    , m_detail(detail)
{
}

QString MediaError::description(Kind kind)
{
    switch (kind) {
    case Kind::notLocalFile:
        return QStringLiteral("The media is not a local file");
    case Kind::notRegularFile:
        return QStringLiteral("The media is not a regular file");
    case Kind::cannotOpen:
        return QStringLiteral("The media file cannot be opened");
    case Kind::noSuchTrack:
        return QStringLiteral("The media has no such track");
    case Kind::invalidTimeRange:
        return QStringLiteral("The time range is not valid");
    case Kind::decodeFailed:
        return QStringLiteral("The media cannot be decoded");
    case Kind::noInstruction:
        return QStringLiteral("No video composition instruction covers the time");
    case Kind::noCompositor:
        return QStringLiteral("The video composition has no compositor");
    case Kind::frameTooLarge:
        return QStringLiteral("The video's frames are too large");
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return QStringLiteral("Media error");
}

} // namespace olvo
