// A keyring whose collection is locked: a removal it could not carry out
// fails in words, and the secret it left is still there.
#include "platform/secrets/PausedKeyring.h"
#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QUuid>

namespace olvo {
namespace {

using SecretStoreLockedTest = test::PausedKeyringTest;

// Blocks for up to 30 seconds. A failed call throws nothing and comes back as an error message, so
// callers check the reply's type before they read its arguments. The session bus is the private
// one, because the fixture's start() has set its address before the first call.
QDBusMessage callSecretService(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
}

// The secret is written first, while the collection still takes it, and the lock comes after.
// Nothing here unlocks the collection again, so a further test on this suite's shared keyring
// would have to reckon with the lock.
TEST_F(SecretStoreLockedTest, ARemovalThatALockKeepsFromTheSecretFailsAndTheSecretStays)
{
    const QString service = QStringLiteral("com.olvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretStore::write(service, "a", "kept-behind-the-lock");

    // Lock wants an object path, so the alias "default" is first resolved to the collection behind
    // it.
    const QDBusMessage alias = callSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
    const QDBusObjectPath collection = alias.arguments().at(0).value<QDBusObjectPath>();
    const QDBusMessage lock
        = callSecretService(QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
    ASSERT_EQ(lock.type(), QDBusMessage::ReplyMessage) << lock.errorMessage().toStdString();

    try {
        SecretStore::remove(service, "a");
        // Records a failure without throwing, so the handler below does not catch it.
        ADD_FAILURE() << "a removal that left the secret behind a lock passed";
    } catch (const SecretStore::SecretError& error) {
        EXPECT_EQ(error.kind(), SecretStore::SecretError::Kind::accessDenied);
        EXPECT_STREQ(error.what(), "The keyring refused access: it is locked, and the secret is still stored");
    }

    // The item is still there, locked.
    using Attributes = QMap<QString, QString>;
    // Qt can only send this map as a D-Bus argument once its type is registered, so this comes
    // before the call.
    qDBusRegisterMetaType<Attributes>();
    const QDBusMessage search = callSecretService(
        QStringLiteral("SearchItems"),
        {QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), QStringLiteral("a")}})});
    ASSERT_EQ(search.type(), QDBusMessage::ReplyMessage) << search.errorMessage().toStdString();
    // SearchItems answers with two lists, the unlocked items and then the locked ones. The size is
    // checked before the second list is read.
    ASSERT_EQ(search.arguments().size(), 2);
    EXPECT_EQ(qdbus_cast<QList<QDBusObjectPath>>(search.arguments().at(1)).size(), 1);

    // Under a name with nothing stored, there is nothing to remove.
    EXPECT_NO_THROW(SecretStore::remove(service, "nothing-stored-here"));
}

} // namespace
} // namespace olvo
