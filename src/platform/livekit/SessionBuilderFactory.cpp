/*
 * Turns a server URL into a stream session in two steps. The shared registry checks the URL and
 * picks the session factory by its scheme, then the builder it returns makes the session in
 * whatever mode is set by then. Factories have to be registered before makeBuilder() runs, because
 * the choice is fixed there. A malformed URL throws at once, while a scheme without a factory
 * shows up only as a null session from build().
 */
#include "platform/livekit/SessionBuilderFactory.h"

#include <algorithm>

namespace olvo {

SessionBuilderError::SessionBuilderError(Kind kind)
    : m_kind(kind)
    , m_what(description(kind).toStdString())
{
}

const char* SessionBuilderError::what() const noexcept
{
    // The pointer is into this object's own string, so it is good only as long as the error lives.
    return m_what.c_str();
}

QString SessionBuilderError::description(Kind kind)
{
    switch (kind) {
    case Kind::illegalArgument:
        return QStringLiteral("That server URL isn't valid.");
    case Kind::notFound:
        return QStringLiteral("That URL isn't an RTMP or RTMPS address.");
    }
    return {};
}

SessionBuilder::SessionBuilder(QUrl url, std::shared_ptr<StreamSessionFactory> factory)
    : m_url(std::move(url))
    , m_factory(std::move(factory))
{
}

void SessionBuilder::setMode(SessionMode mode)
{
    m_mode = mode;
}

std::unique_ptr<StreamSession> SessionBuilder::build()
{
    if (!m_factory)
        return nullptr;
    return m_factory->makeSession(m_url, m_mode);
}

SessionBuilderFactory& SessionBuilderFactory::shared()
{
    static SessionBuilderFactory instance;
    return instance;
}

void SessionBuilderFactory::registerFactory(std::shared_ptr<StreamSessionFactory> factory)
{
    if (!factory)
        return;
    std::lock_guard lock(m_lock);
    // Duplicates are told by pointer: the same object registered twice keeps its first place,
    // while two objects for one scheme both stay.
    if (std::find(m_factories.begin(), m_factories.end(), factory) == m_factories.end())
        m_factories.push_back(std::move(factory));
}

SessionBuilder SessionBuilderFactory::makeBuilder(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw SessionBuilderError(SessionBuilderError::Kind::illegalArgument);
    const QString scheme = url.scheme().toLower();
    std::lock_guard lock(m_lock);
    // The first factory registered for the scheme takes it.
    for (const auto& factory : m_factories) {
        if (factory->schemes().contains(scheme))
            return SessionBuilder(url, factory);
    }
    return SessionBuilder(url, nullptr);
}

} // namespace olvo
