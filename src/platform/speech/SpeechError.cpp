/*
 * Builds the speech error from its kind and detail.
 */
#include "platform/speech/SpeechError.h"

namespace olvo {

// toStdString makes what() return the detail as UTF-8.
SpeechError::SpeechError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
{
}

} // namespace olvo
