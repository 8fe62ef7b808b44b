// The keyring stand-in against a real Secret Service (gnome-keyring on a
// private session bus, started by the test services).
#include "platform/secrets/SecretStore.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <thread>
#include <vector>

namespace olvo {
namespace {

class SecretStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        // A service name of this test alone, so runs never see each other's items.
        service = QStringLiteral("com.olvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void TearDown() override
    {
        for (const QString& account : {QStringLiteral("a"), QStringLiteral("b")}) {
            try {
                SecretStore::remove(service, account);
            } catch (const SecretStore::SecretError&) {
            }
        }
    }

    QString service;
};

TEST_F(SecretStoreTest, WritesReadsReplacesAndRemovesASecret)
{
    EXPECT_EQ(SecretStore::read(service, "a"), std::nullopt);

    const QString secret = QStringLiteral("s3cret with spaces, ünïcode and \"quotes\"");
    SecretStore::write(service, "a", secret);
    EXPECT_EQ(SecretStore::read(service, "a"), secret);

    SecretStore::write(service, "a", "replaced");
    EXPECT_EQ(SecretStore::read(service, "a"), QStringLiteral("replaced"));

    SecretStore::remove(service, "a");
    EXPECT_EQ(SecretStore::read(service, "a"), std::nullopt);
    EXPECT_NO_THROW(SecretStore::remove(service, "a"));
}

TEST_F(SecretStoreTest, AccountsAndServicesNameSeparateItems)
{
    SecretStore::write(service, "a", "first");
    SecretStore::write(service, "b", "second");
    EXPECT_EQ(SecretStore::read(service, "a"), QStringLiteral("first"));
    EXPECT_EQ(SecretStore::read(service, "b"), QStringLiteral("second"));
    EXPECT_EQ(SecretStore::read(service + ".other", "a"), std::nullopt);

    SecretStore::remove(service, "a");
    EXPECT_EQ(SecretStore::read(service, "b"), QStringLiteral("second"));
}

// The item lives in the Secret Service itself (other clients find it by the
// service and account), and nothing of it is written into the home folder.
TEST_F(SecretStoreTest, TheSecretLivesInTheSecretServiceOnly)
{
    const QString secret = QStringLiteral("only-in-the-keyring-") + QUuid::createUuid().toString(QUuid::Id128);
    SecretStore::write(service, "a", secret);

    const test::ToolRun lookup = test::runTool("secret-tool", {"lookup", "server", service, "user", "a"});
    ASSERT_TRUE(lookup.succeeded()) << lookup.describe();
    EXPECT_EQ(lookup.out, secret.toUtf8());

    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
        }
    }
}

// The items keep the layout the keyring library has always written (the
// schema, service as "server", account as "user", the "type" attribute):
// an item stored that way before is found, replaced and removed.
TEST_F(SecretStoreTest, ItemsStoredInTheKeyringsLayoutAreReadReplacedAndRemoved)
{
    const test::ToolRun store = test::runTool(
        "secret-tool",
        {"store", "--label=" + service, "xdg:schema", "org.qt.keychain", "server", service, "user", "a", "type",
         "plaintext"},
        {.input = "stored-by-an-earlier-version"});
    ASSERT_TRUE(store.succeeded()) << store.describe();

    EXPECT_EQ(SecretStore::read(service, "a"), QStringLiteral("stored-by-an-earlier-version"));
    SecretStore::write(service, "a", "replaced");
    const test::ToolRun search = test::runTool("secret-tool", {"search", "--all", "server", service, "user", "a"});
    ASSERT_TRUE(search.succeeded()) << search.describe();
    EXPECT_EQ(search.out.count("secret = "), 1) << "the write added an item instead of replacing it";
    EXPECT_TRUE(search.out.contains("secret = replaced"));
    EXPECT_TRUE(search.out.contains("schema = org.qt.keychain"));
    SecretStore::remove(service, "a");
    EXPECT_FALSE(test::runTool("secret-tool", {"lookup", "server", service, "user", "a"}).succeeded());
}

// The keyring's work is done on a thread of its own: threads that may wait
// get their answers while the main thread is busy and turns no event loop
// (it only joins them), also after the main thread has used the keyring.
TEST_F(SecretStoreTest, ThreadsThatMayWaitAreAnsweredWhileTheMainThreadIsBusy)
{
    SecretStore::write(service, "b", "written by the main thread first");
    const SecretStore::Options wait{.timeout = std::chrono::seconds(20)};
    std::vector<std::optional<QString>> found(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < found.size(); ++i) {
        threads.emplace_back([&, i] {
            const QString account = i % 2 == 0 ? QStringLiteral("a") : QStringLiteral("b");
            const QString secret = QStringLiteral("from thread %1").arg(i);
            try {
                // Each thread uses its own service, so the threads never
                // see each other's items.
                SecretStore::write(service + QString::number(i), account, secret, wait);
                found[i] = SecretStore::read(service + QString::number(i), account, wait);
                SecretStore::remove(service + QString::number(i), account, wait);
            } catch (const SecretStore::SecretError& error) {
                found[i] = QString::fromUtf8(error.what());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], QStringLiteral("from thread %1").arg(i));

    // The main thread too may block on an answer without turning its loop.
    QFuture<void> write = SecretStore::writeLater(service, "a", "written while the main thread blocks");
    write.waitForFinished();
    QFuture<std::optional<QString>> read = SecretStore::readLater(service, "a");
    EXPECT_EQ(read.result(), QStringLiteral("written while the main thread blocks"));
}

} // namespace
} // namespace olvo
