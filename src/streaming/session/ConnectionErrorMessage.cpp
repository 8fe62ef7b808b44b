#include "streaming/session/ConnectionErrorMessage.h"

#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/rtmp/RtmpError.h"

namespace olvo {

namespace {

QString refusedStream(const QString& code)
{
    return QStringLiteral("The server refused the stream (%1).")
        .arg(code.isEmpty() ? QStringLiteral("no reason given") : code);
}

QString rtmpSentence(const RtmpError& error)
{
    switch (error.kind()) {
    case RtmpError::Kind::socketFailure:
        return QStringLiteral("Couldn't reach the server. Check the server URL and your connection.");
    case RtmpError::Kind::failureStatus:
        if (error.statusCode().contains(QLatin1String("Rejected")) || error.statusCode().contains(QLatin1String("InvalidApp")))
            return QStringLiteral("The server rejected the stream key. Copy a fresh key from your platform and try again.");
        return refusedStream(error.statusCode());
    case RtmpError::Kind::closedByServer:
        // A server that hangs up on the connect or publish request refuses
        // the stream without saying why (nginx does so for a denied publish).
        if (error.step() != RtmpError::Step::none)
            return refusedStream({});
        break;
    case RtmpError::Kind::connectionTimeout:
        return QStringLiteral("The server didn't answer. Check the server URL and your connection.");
    case RtmpError::Kind::requestTimeout:
        return QStringLiteral("The server stopped responding while connecting. Try again.");
    case RtmpError::Kind::tlsFailure:
    case RtmpError::Kind::unsupportedCommand:
    case RtmpError::Kind::invalidState:
        break;
    }
    return QString::fromUtf8(error.what());
}

// How long a message may grow with what an error quotes.
constexpr qsizetype kMessageLimit = 500;

} // namespace

QString connectionErrorMessage(const std::exception& error)
{
    if (const auto* builder = dynamic_cast<const SessionBuilderError*>(&error))
        return SessionBuilderError::description(builder->kind());
    // An error's text may quote a server: one line, of a sane length.
    if (const auto* rtmp = dynamic_cast<const RtmpError*>(&error))
        return RtmpError::serverText(rtmpSentence(*rtmp), kMessageLimit);
    return RtmpError::serverText(QString::fromUtf8(error.what()), kMessageLimit);
}

QString connectionErrorMessage(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return connectionErrorMessage(caught);
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

} // namespace olvo
