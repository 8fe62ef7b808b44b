/*
 * Screens a URL before a session is built for it and gives each session its own copy of the
 * options.
 */
#include "platform/rtmp/RtmpSessionFactory.h"

#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/rtmp/RtmpSession.h"
#include "platform/rtmp/RtmpUrl.h"

namespace olvo {

RtmpSessionFactory::RtmpSessionFactory(RtmpPublisherOptions options)
    : m_options(std::move(options))
{
}

QStringList RtmpSessionFactory::schemes() const
{
    return {QStringLiteral("rtmp"), QStringLiteral("rtmps")};
}

std::unique_ptr<StreamSession> RtmpSessionFactory::makeSession(const QUrl& url, SessionMode mode)
{
    // Tested before the parse, so a foreign scheme or a play request gives null and does not
    // throw.
    if (mode != SessionMode::publish || !schemes().contains(url.scheme().toLower()))
        return nullptr;
    if (!RtmpUrl::parse(url))
        throw SessionBuilderError(SessionBuilderError::Kind::illegalArgument);
    return std::make_unique<RtmpSession>(url, m_options);
}

} // namespace olvo
