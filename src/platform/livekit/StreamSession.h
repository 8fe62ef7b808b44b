#pragma once

#include <QFuture>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace olvo {

class LiveStream;                 // K2: a MixerOutput
enum class SessionMode { publish, play };
class StreamSession {
public:
    virtual ~StreamSession() = default;
    virtual std::shared_ptr<LiveStream> stream() const = 0;
    // Resolves once the stream is publishing; fails (exception in the future) with the
    // transport's error (RtmpError for rtmp). `onDrop` may be called later from any thread,
    // at most once, when an established connection is lost.
    virtual QFuture<void> connect(std::function<void()> onDrop) = 0;
    // Closes the connection; never fails; resolves when closed.
    virtual QFuture<void> close() = 0;
};
class StreamSessionFactory {
public:
    virtual ~StreamSessionFactory() = default;
    virtual QStringList schemes() const = 0;                       // lower case
    virtual std::unique_ptr<StreamSession> makeSession(const QUrl& url, SessionMode mode) = 0;
};

} // namespace olvo
