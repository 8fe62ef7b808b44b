/*
 * Composes a mixer error's text before the base class is built: the constructor hands kind and
 * detail to a helper, which takes the fixed sentence from description() and appends the detail.
 */
#include "platform/livekit/MixerError.h"

namespace olvo {

namespace {

std::string composeMessage(MixerError::Kind kind, const QString& detail)
{
    QString text = MixerError::description(kind);
    // Kind invalidScreenSize with the detail "0 × 720" gives "The screen size is not valid: 0 ×
    // 720"; an empty detail adds no trailing colon.
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toStdString();
}

} // namespace

MixerError::MixerError(Kind kind, const QString& detail)
    : std::runtime_error(composeMessage(kind, detail))
    , m_kind(kind)
{
}

QString MixerError::description(Kind kind)
{
    switch (kind) {
    case Kind::invalidFrameRate:
        return QStringLiteral("The mixer's frame rate is not valid");
    case Kind::invalidTrack:
        return QStringLiteral("There is no such audio track");
    case Kind::invalidAudioSettings:
        return QStringLiteral("The mixer's audio settings are not valid");
    case Kind::invalidScreenSize:
        return QStringLiteral("The screen size is not valid");
    case Kind::invalidGeometry:
        return QStringLiteral("The screen object's geometry is not valid");
    case Kind::childHasParent:
        return QStringLiteral("The screen object already has a parent");
    case Kind::invalidChild:
        return QStringLiteral("The screen object cannot be added there");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("Mixer error");
}

} // namespace olvo
