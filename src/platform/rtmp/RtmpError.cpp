/*
 * Builds the text of an RTMP failure once, at construction, so that what() only hands out a stored
 * string. The constructor passes the server's words through serverText before they enter the
 * sentence, then joins the fixed sentence for the kind, a status code and a detail.
 */
#include "platform/rtmp/RtmpError.h"

#include "platform/system/OutsideText.h"

namespace olvo {

RtmpError::RtmpError(Kind kind, Step step, const QString& statusCode, const QString& detail)
    : m_kind(kind)
    , m_step(step)
    , m_statusCode(serverText(statusCode))
    , m_detail(serverText(detail))
{
    QString text = description(kind, step);
    // Only a refusal shows its code, even when none came: an empty code with the detail "busy"
    // ends in "(no status code): busy".
    if (kind == Kind::failureStatus)
        text += QStringLiteral(" (%1)").arg(m_statusCode.isEmpty() ? QStringLiteral("no status code") : m_statusCode);
    if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    m_what = text.toStdString();
}

QString RtmpError::description(Kind kind, Step step)
{
    switch (kind) {
    case Kind::socketFailure:
        return QStringLiteral("The connection to the RTMP server failed");
    case Kind::tlsFailure:
        return QStringLiteral("The secure connection to the RTMP server failed");
    case Kind::closedByServer:
        switch (step) {
        case Step::connect:
            return QStringLiteral("The RTMP server closed the connection while connecting");
        case Step::publish:
            return QStringLiteral("The RTMP server closed the connection when asked to publish");
        // Leaves only the inner switch, so a hang-up with no known step gets the general sentence
        // below.
        case Step::none:
            break;
        }
        return QStringLiteral("The RTMP server closed the connection");
    case Kind::failureStatus:
        return QStringLiteral("The RTMP server refused the request");
    case Kind::connectionTimeout:
        return QStringLiteral("The RTMP server did not answer");
    case Kind::requestTimeout:
        return QStringLiteral("The RTMP server stopped answering a request");
    case Kind::unsupportedCommand:
        return QStringLiteral("The RTMP server sent a command the publisher does not support");
    case Kind::invalidState:
        return QStringLiteral("The RTMP publisher cannot do that in its present state");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QStringLiteral("RTMP error");
}

QString RtmpError::serverText(QStringView text, qsizetype limit)
{
    return outsideText(text, limit);
}

} // namespace olvo
