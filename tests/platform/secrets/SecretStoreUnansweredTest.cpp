// The keyring stand-in when the keyring holds its bus name but answers
// nothing (a stopped or hung daemon): callers get a clear error after their
// time-out, the main thread's event loop turns all the while, and requests
// are answered again once the keyring is back.
#include "platform/secrets/PausedKeyring.h"
#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <thread>

namespace olvo {
namespace {

using SecretStoreUnansweredTest = test::PausedKeyringTest;

// What the main thread's event loop did until a future finished.
struct LoopTurns {
    int ticks = 0;
    int deepestLoop = 0;
    bool finished = false;
};

template <typename T>
LoopTurns turnUntilFinished(const QFuture<T>& future)
{
    LoopTurns turns;
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns.ticks;
        turns.deepestLoop = std::max(turns.deepestLoop, QThread::currentThread()->loopLevel());
    });
    ticker.start(10);
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, [&] {
        turns.finished = true;
        loop.quit();
    });
    watcher.setFuture(future);
    // A generous bound: the requests below time out after a second or two.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!future.isFinished())
        loop.exec();
    else
        turns.finished = true;
    return turns;
}

TEST_F(SecretStoreUnansweredTest, CallersGetATimeOutWhileTheMainThreadTurnsAndAnswersComeBackWithTheKeyring)
{
    const QString service = QStringLiteral("com.olvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SecretStore::Options quick{.timeout = std::chrono::milliseconds(1500)};
    keyring->pause();

    // The main thread asks and goes on at once: the keyring has not answered.
    QFuture<std::optional<QString>> read = SecretStore::readLater(service, "a", quick);
    EXPECT_FALSE(read.isFinished());
    const LoopTurns turns = turnUntilFinished(read);
    ASSERT_TRUE(turns.finished) << "no answer and no time-out";
    EXPECT_GT(turns.ticks, 0);
    EXPECT_EQ(turns.deepestLoop, 1) << "the main thread waited inside a nested event loop";
    try {
        read.result();
        ADD_FAILURE() << "a keyring that does not answer gave an answer";
    } catch (const SecretStore::SecretError& error) {
        EXPECT_EQ(error.kind(), SecretStore::SecretError::Kind::timedOut);
        EXPECT_STREQ(error.what(), "The keyring did not answer");
    }

    // A thread that may wait gets the same error from the blocking calls.
    std::optional<SecretStore::SecretError::Kind> workerError;
    std::thread worker([&] {
        try {
            SecretStore::write(service, "b", "never-answered", quick);
        } catch (const SecretStore::SecretError& error) {
            workerError = error.kind();
        }
    });
    worker.join();
    EXPECT_EQ(workerError, SecretStore::SecretError::Kind::timedOut);

    // Once the keyring answers again, so do the requests.
    keyring->resume();
    const SecretStore::Options patient{.timeout = std::chrono::seconds(60)};
    QFuture<void> write = SecretStore::writeLater(service, "a", "after-the-pause", patient);
    ASSERT_TRUE(turnUntilFinished(write).finished);
    EXPECT_NO_THROW(write.waitForFinished());
    QFuture<std::optional<QString>> readBack = SecretStore::readLater(service, "a", patient);
    ASSERT_TRUE(turnUntilFinished(readBack).finished);
    EXPECT_EQ(readBack.result(), QStringLiteral("after-the-pause"));
    SecretStore::remove(service, "a", patient);
}

} // namespace
} // namespace olvo
