/*
 * Checks how the one shared registry picks a session factory by URL scheme and what it does with
 * URLs it cannot use. Stub factories build stub sessions that keep the factory's name, the URL and
 * the mode, so a test can read back which factory was chosen and what reached it. Nothing here
 * unregisters a factory, so the tests keep to separate schemes: rtmp, rtmps and srt in one, s0 to
 * s7 in another.
 */
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/SessionBuilderFactory.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <atomic>
#include <thread>
#include <vector>

namespace olvo {
namespace {

class NamedSession : public StreamSession {
public:
    NamedSession(QString factory, QUrl url, SessionMode mode)
        : factory(std::move(factory))
        , url(std::move(url))
        , mode(mode)
    {
    }

    std::shared_ptr<LiveStream> stream() const override { return nullptr; }
    QFuture<void> connect(std::function<void()>) override { return done(); }
    QFuture<void> close() override { return done(); }

    QString factory;
    QUrl url;
    SessionMode mode;

private:
    // Gives a future that has already finished. The finish() matters: a QPromise destroyed before
    // it finishes cancels its future.
    static QFuture<void> done()
    {
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }
};

class NamedFactory : public StreamSessionFactory {
public:
    NamedFactory(QString name, QStringList schemes)
        : m_name(std::move(name))
        , m_schemes(std::move(schemes))
    {
    }

    QStringList schemes() const override { return m_schemes; }
    std::unique_ptr<StreamSession> makeSession(const QUrl& url, SessionMode mode) override
    {
        return std::make_unique<NamedSession>(m_name, url, mode);
    }

private:
    QString m_name;
    QStringList m_schemes;
};

// The pointer is borrowed from the session. It is null both for an empty session and for one of
// another type, so a single null check covers both.
NamedSession* named(const std::unique_ptr<StreamSession>& session)
{
    return dynamic_cast<NamedSession*>(session.get());
}

TEST(SessionBuilderFactory, BuildsWithTheFirstFactoryForTheScheme)
{
    SessionBuilderFactory& shared = SessionBuilderFactory::shared();
    EXPECT_EQ(&shared, &SessionBuilderFactory::shared());
    auto first = std::make_shared<NamedFactory>("first", QStringList{"rtmp", "rtmps"});
    shared.registerFactory(first);
    shared.registerFactory(std::make_shared<NamedFactory>("second", QStringList{"rtmp", "srt"}));
    shared.registerFactory(first); // again: still the first
    shared.registerFactory(nullptr);

    // QUrl lower-cases the scheme as it parses, so this finds the factory listed under "rtmps" and
    // compares equal to the lower-case URL below.
    SessionBuilder builder = shared.makeBuilder(QUrl("RTMPS://live.example.net/app/secret-key"));
    builder.setMode(SessionMode::publish);
    auto session = builder.build();
    ASSERT_NE(named(session), nullptr);
    EXPECT_EQ(named(session)->factory, "first");
    EXPECT_EQ(named(session)->mode, SessionMode::publish);
    EXPECT_EQ(named(session)->url, QUrl("rtmps://live.example.net/app/secret-key"));

    // Only the second factory lists srt.
    SessionBuilder other = shared.makeBuilder(QUrl("srt://live.example.net:9000"));
    other.setMode(SessionMode::play);
    auto played = other.build();
    ASSERT_NE(named(played), nullptr);
    EXPECT_EQ(named(played)->factory, "second");
    EXPECT_EQ(named(played)->mode, SessionMode::play);

    // A valid URL no factory takes: no session (the caller's "not found").
    EXPECT_EQ(shared.makeBuilder(QUrl("https://live.example.net/app")).build(), nullptr);
}

TEST(SessionBuilderFactory, RefusesUrlsThatAreNoServerAddress)
{
    // In turn: empty, no scheme, a scheme without a host, a space in the host, and plain text that
    // parses as a relative path.
    for (const QString& text : {QString(), QStringLiteral("live.example.net/app"), QStringLiteral("rtmp:///app/key"),
             QStringLiteral("rtmp://exa mple.net/app"), QStringLiteral("just words")}) {
        try {
            // The refusal comes from makeBuilder() itself, before any build(); a well-formed URL
            // with an unclaimed scheme gets a null session from build() instead.
            SessionBuilderFactory::shared().makeBuilder(QUrl(text));
            ADD_FAILURE() << text.toStdString() << " accepted";
        } catch (const SessionBuilderError& error) {
            EXPECT_EQ(error.kind(), SessionBuilderError::Kind::illegalArgument) << text.toStdString();
            EXPECT_STREQ(error.what(), "That server URL isn't valid.");
        }
    }
    EXPECT_STREQ(SessionBuilderError(SessionBuilderError::Kind::notFound).what(), "That URL isn't an RTMP or RTMPS address.");
}

TEST(SessionBuilderFactory, RegistersFromManyThreadsAtOnce)
{
    SessionBuilderFactory& shared = SessionBuilderFactory::shared();
    std::vector<std::thread> threads;
    std::atomic<int> built{0};
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&shared, &built, i] {
            const QString scheme = QStringLiteral("s%1").arg(i);
            // Registered before this thread's own lookups, so all 50 must succeed while other
            // threads may still be registering.
            shared.registerFactory(std::make_shared<NamedFactory>(scheme, QStringList{scheme}));
            for (int j = 0; j < 50; ++j) {
                if (shared.makeBuilder(QUrl(scheme + QStringLiteral("://host/app"))).build())
                    ++built;
            }
        });
    }
    // Joined before the count is read, so all 400 builds are in.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(built.load(), 8 * 50);
}

} // namespace
} // namespace olvo
