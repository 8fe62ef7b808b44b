/*
 * Builds the capture layer's exception: a fixed sentence for the kind, followed by the detail when
 * there is one. The public constructor passes the detail through outsideText() once and hands the
 * result to the private one, so what() and detail() carry the same text.
 */
#include "platform/capture/CaptureError.h"

#include "platform/system/OutsideText.h"

namespace olvo {

namespace {

// Runs while the base class is being constructed, before m_kind and m_detail exist, so it works
// from its arguments alone.
std::string describe(CaptureError::Kind kind, const QString& detail)
{
    QString text = CaptureError::description(kind);
    if (!detail.isEmpty())
        text += QStringLiteral(" — ") + detail;
    return text.toStdString();
}

} // namespace

CaptureError::CaptureError(Kind kind, const QString& detail)
    : CaptureError(kind, outsideText(detail, detailLimit), 0)
{
}

// The unused int sets this overload apart; without it the public constructor would delegate to
// itself.
CaptureError::CaptureError(Kind kind, const QString& cleanDetail, int)
    : std::runtime_error(describe(kind, cleanDetail))
    , m_kind(kind)
    , m_detail(cleanDetail)
{
}

// A new kind needs a case here: one that falls through gives an empty sentence, and its message
// would start with the dash.
QString CaptureError::description(Kind kind)
{
    switch (kind) {
    case Kind::noDisplay:
        return QStringLiteral("The screen can't be read: screen and window capture need an X11 session");
    case Kind::notFound:
        return QStringLiteral("The display, window or camera isn't available");
    case Kind::unsupported:
        return QStringLiteral("The screen can't be read: the X server doesn't offer what capture needs");
    case Kind::cannotOpen:
        return QStringLiteral("The camera can't be opened");
    case Kind::captureFailed:
        return QStringLiteral("The capture stopped");
    case Kind::noPortal:
        return QStringLiteral("The screen can't be read: this desktop offers no screen-sharing portal");
    case Kind::declined:
        return QStringLiteral("The desktop declined to share the screen");
    case Kind::cancelled:
        return QStringLiteral("Sharing was cancelled in the desktop's picker — show the source again to pick what to share");
    case Kind::notShareable:
        return QStringLiteral("The desktop can't share this kind of source");
    case Kind::sharingEnded:
        return QStringLiteral("The desktop stopped sharing this display or window — show the source again to share it anew");
    }
    return {};
}

} // namespace olvo
