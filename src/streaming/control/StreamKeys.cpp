#include "streaming/control/StreamKeys.h"

#include "document/StorageFiles.h"

namespace olvo {

namespace {

QString service(const char* name)
{
    return QString::fromLatin1(name);
}

// The key, or none with `readable` false when the keyring failed.
std::optional<QString> readKey(const char* serviceName, const QUuid& id, const char* what, bool* readable = nullptr)
{
    try {
        std::optional<QString> key = SecretStore::read(service(serviceName), keyring::account(id));
        if (readable)
            *readable = true;
        return key;
    } catch (const SecretStore::SecretError& error) {
        storage::printDiagnostic(QStringLiteral("Olvo: couldn't read the %1 of a destination — %2")
                                     .arg(QLatin1String(what), QString::fromStdString(error.what())));
        if (readable)
            *readable = false;
        return std::nullopt;
    }
}

void writeKey(const char* serviceName, const QString& key, const QUuid& id)
{
    if (key.isEmpty())
        SecretStore::remove(service(serviceName), keyring::account(id));
    else
        SecretStore::write(service(serviceName), keyring::account(id), key);
}

} // namespace

QString keyring::account(const QUuid& destinationID)
{
    return destinationID.toString(QUuid::WithoutBraces).toUpper();
}

StreamKeyReads& StreamKeyReads::shared()
{
    static StreamKeyReads* reads = new StreamKeyReads; // never destroyed: readers on any thread may outlive statics
    return *reads;
}

std::optional<QString> readStreamKey(const QUuid& destinationID)
{
    bool readable = false;
    std::optional<QString> key = readKey(keyring::streamKeyService, destinationID, "stream key", &readable);
    emit StreamKeyReads::shared().keyRead(destinationID, readable, key && !key->trimmed().isEmpty());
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
    writeKey(keyring::streamKeyService, QString(), destinationID);
}

void deleteYouTubeAPIKey(const QUuid& destinationID)
{
    writeKey(keyring::youtubeAPIKeyService, QString(), destinationID);
}

} // namespace olvo
