/*
 * Builds the text of a vision failure: the constructor joins the kind's sentence and the detail
 * into what(), and keeps both parts so that a catcher can wrap the detail in a new error.
 */
#include "platform/vision/VisionError.h"

namespace olvo {

namespace {

std::string message(VisionError::Kind kind, const QString& detail)
{
    const QString sentence = VisionError::description(kind);
    // An empty detail leaves the bare sentence, without a dangling colon.
    return (detail.isEmpty() ? sentence : sentence + QStringLiteral(": ") + detail).toStdString();
}

} // namespace

VisionError::VisionError(Kind kind, const QString& detail)
    : std::runtime_error(message(kind, detail))
    , m_kind(kind)
    , m_detail(detail)
{
}

QString VisionError::description(Kind kind)
{
    switch (kind) {
    case Kind::modelMissing:
        return QStringLiteral("The vision model file is missing");
    case Kind::modelUnreadable:
        return QStringLiteral("The vision model file cannot be read");
    case Kind::invalidImage:
        return QStringLiteral("The picture cannot be analysed");
    case Kind::inferenceFailed:
        return QStringLiteral("The vision model failed on a picture");
    }
    // Reached only by a value outside the four enumerators.
    return QStringLiteral("Vision failed");
}

} // namespace olvo
