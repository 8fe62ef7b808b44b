#pragma once

#include "platform/livekit/StreamSession.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace olvo {

class SessionBuilderError : public std::exception {                 // with what() = the sentence
public:
    enum class Kind { illegalArgument, notFound };
    // illegalArgument: "That server URL isn't valid."  notFound: "That URL isn't an RTMP or RTMPS address."
    explicit SessionBuilderError(Kind kind);

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;
    static QString description(Kind kind);

private:
    Kind m_kind;
    std::string m_what;
};

class SessionBuilder {
public:
    void setMode(SessionMode mode);
    std::unique_ptr<StreamSession> build();   // none when no factory takes the scheme

private:
    friend class SessionBuilderFactory;
    SessionBuilder(QUrl url, std::shared_ptr<StreamSessionFactory> factory);

    QUrl m_url;
    std::shared_ptr<StreamSessionFactory> m_factory; // none: no factory takes the scheme
    SessionMode m_mode = SessionMode::publish;
};

class SessionBuilderFactory {
public:
    static SessionBuilderFactory& shared();  // the one process-wide instance
    void registerFactory(std::shared_ptr<StreamSessionFactory> factory);   // thread-safe
    SessionBuilder makeBuilder(const QUrl& url); // throws SessionBuilderError(illegalArgument) for an empty/invalid URL

    SessionBuilderFactory(const SessionBuilderFactory&) = delete;
    SessionBuilderFactory& operator=(const SessionBuilderFactory&) = delete;

private:
    SessionBuilderFactory() = default;

    std::mutex m_lock;
    std::vector<std::shared_ptr<StreamSessionFactory>> m_factories; // in the order registered
};

} // namespace olvo
