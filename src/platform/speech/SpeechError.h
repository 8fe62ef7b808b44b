#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// Why the speech recogniser could not be made or could not go on.
class SpeechError : public std::runtime_error {
public:
    enum class Kind {
        unavailable, // no model for the language exists on this computer
        failed,      // the recogniser refused its model, grammar or samples
        cancelled,   // a stop was asked while it listened
    };

    SpeechError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace olvo
