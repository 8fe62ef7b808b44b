/*
 * Composes the text of a transcription error once, at construction, and gives it to
 * std::runtime_error for what(). Only the text for `failed` includes the detail; kind and detail
 * are also kept apart.
 */
#include "analysis/CaptionError.h"

namespace olvo {

namespace {

QString describe(CaptionError::Kind kind, const QString& detail)
{
    switch (kind) {
    case CaptionError::Kind::failed:
        return detail.isEmpty() ? QStringLiteral("Transcription failed.")
                                : QStringLiteral("Transcription failed: %1").arg(detail);
    case CaptionError::Kind::recognizerUnavailable:
        return QStringLiteral("No speech recogniser for this language exists on this computer.");
    case CaptionError::Kind::noAudio:
        return QStringLiteral("The timeline has no audio.");
    case CaptionError::Kind::cancelled:
        return QStringLiteral("The transcription was cancelled.");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

} // namespace

CaptionError::CaptionError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

} // namespace olvo
