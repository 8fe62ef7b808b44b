// The Secret Service the keychain tests use: the default collection is
// unlocked, and a secret stored in it can be read back and removed.
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace olvo::test {
namespace {

// Asking for the reply makes dbus-send wait and print it, so the tests can search its text. The
// arguments are the object path, the method and then typed values.
ToolRun busCall(const QStringList& arguments)
{
    return runTool("dbus-send", QStringList{"--session", "--print-reply", "--dest=org.freedesktop.secrets"} + arguments);
}

TEST(ServicesSecrets, DefaultCollectionIsTheUnlockedLoginKeyring)
{
    ASSERT_TRUE(haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
    // The alias resolves to an object path; a service without a default collection would answer
    // with "/" instead.
    const ToolRun alias = busCall({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                                   "string:default"});
    ASSERT_TRUE(alias.succeeded()) << alias.describe();
    EXPECT_TRUE(alias.out.contains("/org/freedesktop/secrets/collection/login")) << alias.out.constData();

    // Reads the property directly, since a locked collection would raise a prompt that nobody can
    // answer in a test run.
    const ToolRun locked = busCall({"/org/freedesktop/secrets/collection/login",
                                    "org.freedesktop.DBus.Properties.Get",
                                    "string:org.freedesktop.Secret.Collection", "string:Locked"});
    ASSERT_TRUE(locked.succeeded()) << locked.describe();
    EXPECT_TRUE(locked.out.contains("boolean false")) << locked.out.constData();
}

TEST(ServicesSecrets, StoresLooksUpAndClearsASecret)
{
    ASSERT_TRUE(haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
    // A fresh account for each run keeps a secret left by an earlier one from being found.
    const QString account = QString("account-%1").arg(QDateTime::currentMSecsSinceEpoch());
    // Name and value pairs; the same list goes to all four calls, because lookup and clear find
    // the secret by its attributes and not by its label.
    const QStringList attributes{"service", "olvo-services-test", "account", account};
    const QByteArray secret = "s3cret with spaces and ünïcode";

    // The secret goes in through standard input, where secret-tool reads it when there is no
    // terminal.
    const ToolRun store = runTool("secret-tool", QStringList{"store", "--label=Olvo services test"} + attributes,
                                  {.input = secret});
    ASSERT_TRUE(store.succeeded()) << store.describe();

    const ToolRun lookup = runTool("secret-tool", QStringList{"lookup"} + attributes);
    ASSERT_TRUE(lookup.succeeded()) << lookup.describe();
    // Compared byte for byte, so the spaces and the UTF-8 letters must survive the round trip.
    EXPECT_EQ(lookup.out, secret);

    const ToolRun clear = runTool("secret-tool", QStringList{"clear"} + attributes);
    ASSERT_TRUE(clear.succeeded()) << clear.describe();

    // Clearing alone proves little, so the lookup is repeated: it must end by itself, report
    // failure and print nothing.
    const ToolRun gone = runTool("secret-tool", QStringList{"lookup"} + attributes);
    EXPECT_TRUE(gone.finished);
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_TRUE(gone.out.isEmpty());
}

} // namespace
} // namespace olvo::test
