#pragma once

#include <QString>

#include <string>

namespace olvo::livekit_detail {

// A sentence for the user: the description, the detail (if any) in
// parentheses, a full stop.
inline std::string errorSentence(const QString& description, const QString& detail)
{
    QString text = description;
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    return (text + u'.').toStdString();
}

} // namespace olvo::livekit_detail
