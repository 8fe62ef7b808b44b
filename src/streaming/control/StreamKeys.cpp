/*
 * Reads, writes and deletes the stream key and YouTube API key of a destination in the keyring,
 * each both as a waiting call and as a task. The public functions only choose the service and pass
 * on to shared helpers, where a write with an empty key means deletion. Read failures are caught
 * and printed, giving no key, while write and delete failures reach the caller. Stream key reads
 * of both kinds also announce their result through StreamKeyReads; YouTube key reads do not.
 */
#include "streaming/control/StreamKeys.h"

#include "document/StorageFiles.h"

#include <qcoro/qcorofuture.h>

namespace olvo {

namespace {

QString service(const char* name)
{
    return QString::fromLatin1(name);
}

// Prints which kind of key failed and the keyring's own message; the destination's id is not
// included.
void reportReadFailure(const char* what, const SecretStore::SecretError& error)
{
    storage::printDiagnostic(QStringLiteral("Olvo: couldn't read the %1 of a destination — %2")
                                 .arg(QLatin1String(what), QString::fromStdString(error.what())));
}

// The key, or none with `readable` false when the keyring failed.
std::optional<QString> readKey(const char* serviceName, const QUuid& id, const char* what, bool* readable = nullptr)
{
    try {
        std::optional<QString> key = SecretStore::read(service(serviceName), keyring::account(id));
        // True means the keyring answered, even if it holds no key; this is what lets a caller
        // tell "none stored" from "could not ask", as both return no value.
        if (readable)
            *readable = true;
        return key;
    } catch (const SecretStore::SecretError& error) {
        reportReadFailure(what, error);
        if (readable)
            *readable = false;
        return std::nullopt;
    }
}

// The id is taken by value because the coroutine can outlive the caller's argument. The `readable`
// pointer must stay valid until the task ends; readStreamKeyLater points it at a local of its own,
// which lives on while it awaits.
QCoro::Task<std::optional<QString>> readKeyLater(const char* serviceName, QUuid id, const char* what,
                                                 bool* readable = nullptr)
{
    try {
        std::optional<QString> key = co_await SecretStore::readLater(service(serviceName), keyring::account(id));
        if (readable)
            *readable = true;
        co_return key;
    } catch (const SecretStore::SecretError& error) {
        reportReadFailure(what, error);
        if (readable)
            *readable = false;
        co_return std::nullopt;
    }
}

QFuture<void> writeKeyLater(const char* serviceName, const QString& key, const QUuid& id)
{
    // The test is for a truly empty key: one made of spaces is stored as it is, and the stream key
    // reads then report it as not usable.
    if (key.isEmpty())
        return SecretStore::removeLater(service(serviceName), keyring::account(id));
    return SecretStore::writeLater(service(serviceName), keyring::account(id), key);
}

void writeKey(const char* serviceName, const QString& key, const QUuid& id)
{
    if (key.isEmpty())
        SecretStore::remove(service(serviceName), keyring::account(id));
    else
        SecretStore::write(service(serviceName), keyring::account(id), key);
}

void reportStreamKeyRead(const QUuid& id, bool readable, const std::optional<QString>& key)
{
    // Trimming affects only the report. A key of spaces is announced as not usable, yet the reader
    // still gets it unchanged.
    emit StreamKeyReads::shared().keyRead(id, readable, key && !key->trimmed().isEmpty());
}

} // namespace

QString keyring::account(const QUuid& destinationID)
{
    // Reads, writes and deletes all build the account here, so changing this form would leave the
    // items already stored out of reach.
    return destinationID.toString(QUuid::WithoutBraces).toUpper();
}

StreamKeyReads& StreamKeyReads::shared()
{
    // A function-local static is initialized once even when several threads arrive together, so
    // all of them share one object.
    static StreamKeyReads* reads = new StreamKeyReads; // never destroyed: readers on any thread may outlive statics
    return *reads;
}

std::optional<QString> readStreamKey(const QUuid& destinationID)
{
    bool readable = false;
    std::optional<QString> key = readKey(keyring::streamKeyService, destinationID, "stream key", &readable);
    reportStreamKeyRead(destinationID, readable, key);
    return key;
}

std::optional<QString> readYouTubeAPIKey(const QUuid& destinationID)
{
    return readKey(keyring::youtubeAPIKeyService, destinationID, "YouTube API key");
}

void writeStreamKey(const QString& key, const QUuid& destinationID)
{
    writeKey(keyring::streamKeyService, key, destinationID);
}

void writeYouTubeAPIKey(const QString& key, const QUuid& destinationID)
{
    writeKey(keyring::youtubeAPIKeyService, key, destinationID);
}

void deleteStreamKey(const QUuid& destinationID)
{
    // The empty key takes the removal branch of writeKey.
    writeKey(keyring::streamKeyService, QString(), destinationID);
}

void deleteYouTubeAPIKey(const QUuid& destinationID)
{
    writeKey(keyring::youtubeAPIKeyService, QString(), destinationID);
}

QCoro::Task<std::optional<QString>> readStreamKeyLater(QUuid destinationID)
{
    bool readable = false;
    std::optional<QString> key =
        co_await readKeyLater(keyring::streamKeyService, destinationID, "stream key", &readable);
    // Sent after the await, so it goes out on the thread the task resumed on and before the
    // awaiting caller gets the key.
    reportStreamKeyRead(destinationID, readable, key);
    co_return key;
}

QCoro::Task<std::optional<QString>> readYouTubeAPIKeyLater(QUuid destinationID)
{
    co_return co_await readKeyLater(keyring::youtubeAPIKeyService, destinationID, "YouTube API key");
}

QCoro::Task<> writeStreamKeyLater(QString key, QUuid destinationID)
{
    // The key and id are by-value parameters, so they stay alive in the coroutine while the
    // keyring works. A failure is rethrown by this await to whoever awaits the task.
    co_await writeKeyLater(keyring::streamKeyService, key, destinationID);
}

QCoro::Task<> writeYouTubeAPIKeyLater(QString key, QUuid destinationID)
{
    co_await writeKeyLater(keyring::youtubeAPIKeyService, key, destinationID);
}

QCoro::Task<> deleteStreamKeyLater(QUuid destinationID)
{
    co_await writeKeyLater(keyring::streamKeyService, QString(), destinationID);
}

QCoro::Task<> deleteYouTubeAPIKeyLater(QUuid destinationID)
{
    co_await writeKeyLater(keyring::youtubeAPIKeyService, QString(), destinationID);
}

} // namespace olvo
