// The keyring stand-in against a real Secret Service (gnome-keyring on a
// private session bus, started by the test services).
#include "platform/secrets/SecretStore.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QUuid>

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

} // namespace
} // namespace olvo
