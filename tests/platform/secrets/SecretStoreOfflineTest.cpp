// The keyring stand-in when no Secret Service answers: every call fails with
// an error and nothing falls back to a file.
#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <thread>

namespace olvo {
namespace {

class SecretStoreOfflineTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A session bus address where nothing listens, and no display from
        // which a bus could be started: no keyring can answer.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
        qunsetenv("DISPLAY");
    }
};

// Each blocking call fails, on the main thread and on a worker, however soon
// the failure comes: a refusal that reaches the keyring thread's answer
// before the caller has begun to wait is still thrown (a removal that reached
// no keyring once passed for done). The calls are made many times, as a
// quick answer comes first only now and then.
TEST_F(SecretStoreOfflineTest, EveryCallFailsWithoutAFallback)
{
    const SecretStore::Options quick{.timeout = std::chrono::seconds(20)};
    const auto everyCallFails = [&](const char* thread) {
        for (int round = 0; round < 25; ++round) {
            EXPECT_THROW(SecretStore::write("com.olvo.test.offline", "a", "never-stored-anywhere", quick),
                         SecretStore::SecretError) << thread << ", round " << round;
            EXPECT_THROW(SecretStore::read("com.olvo.test.offline", "a", quick), SecretStore::SecretError)
                << thread << ", round " << round;
            EXPECT_THROW(SecretStore::remove("com.olvo.test.offline", "a", quick), SecretStore::SecretError)
                << thread << ", round " << round;
        }
    };
    everyCallFails("main thread");
    std::thread worker([&] { everyCallFails("worker"); });
    worker.join();

    try {
        SecretStore::write("com.olvo.test.offline", "a", "never-stored-anywhere", quick);
        ADD_FAILURE() << "a write that reached no keyring passed";
    } catch (const SecretStore::SecretError& error) {
        EXPECT_NE(error.kind(), SecretStore::SecretError::Kind::timedOut);
        EXPECT_EQ(std::string(error.what()).find("never-stored-anywhere"), std::string::npos);
    }

    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("never-stored-anywhere")) << file.fileName().toStdString();
        }
    }
}

} // namespace
} // namespace olvo
