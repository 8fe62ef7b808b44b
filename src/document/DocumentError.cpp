/*
 * Builds the message an error carries from its kind and an optional detail, before the base class
 * is constructed, since std::runtime_error takes its text there.
 */
#include "document/DocumentError.h"

namespace olvo {

namespace {

QString describe(DocumentError::Kind kind, const QString& detail)
{
    QString text;
    switch (kind) {
    case DocumentError::Kind::tooLarge:
    case DocumentError::Kind::textTooLong:
        return detail;
    case DocumentError::Kind::notJSON:
        text = QStringLiteral("The project document is not valid JSON");
        break;
    case DocumentError::Kind::notAnObject:
        text = QStringLiteral("The project document is not a JSON object");
        break;
    case DocumentError::Kind::badMember:
        text = QStringLiteral("A member of the project document is missing or malformed");
        break;
    case DocumentError::Kind::nonFiniteNumber:
        text = QStringLiteral("The project holds a number that is not finite");
        break;
    case DocumentError::Kind::stopped:
        text = QStringLiteral("Reading the project was stopped");
        break;
    }
    // badMember with the detail "assetID" ends in "missing or malformed (assetID)"; an empty
    // detail adds no brackets.
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QStringLiteral(")");
    return text;
}

} // namespace

// The text is stored as UTF-8, so code that reads what() back into a QString has to use fromUtf8.
DocumentError::DocumentError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail).toStdString())
    , m_kind(kind)
{
}

} // namespace olvo
