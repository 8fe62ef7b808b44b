#include "streaming/control/DestinationStore.h"

#include "document/JsonValues.h"
#include "document/StorageFiles.h"
#include "streaming/control/StoredRecord.h"
#include "streaming/control/StreamKeys.h"

#include <qcoro/qcorofuture.h>

#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace olvo {

namespace {

using storage::printDiagnostic;

QString describe(const SecretStore::SecretError& error)
{
    return QString::fromStdString(error.what());
}

QString keyName(DestinationStore::KeyError::Key key)
{
    return key == DestinationStore::KeyError::Key::streamKey ? QStringLiteral("stream key")
                                                             : QStringLiteral("YouTube API key");
}

// Stores the YouTube API key and reads it back. Throws SecretError when the
// keyring fails or gives back something else: only then may the key leave
// the settings.
QCoro::Task<> storeAPIKeyVerified(QString key, QUuid id)
{
    co_await writeYouTubeAPIKeyLater(key, id);
    const std::optional<QString> readBack =
        co_await SecretStore::readLater(QString::fromLatin1(keyring::youtubeAPIKeyService), keyring::account(id));
    if (readBack.value_or(QString()) != key)
        throw SecretStore::SecretError(SecretStore::SecretError::Kind::failed,
                                       QStringLiteral("the key read back differs from the key written"));
}

// A record whose stored id could not be read has been given a fresh one. Its
// keys were filed under the stored text: they move to the new id (written,
// read back, then deleted under the old account). One line tells what became
// of them.
QCoro::Task<> adoptKeys(QUuid id, QString name, QString storedID)
{
    if (storedID.isEmpty()) {
        printDiagnostic(QStringLiteral("Olvo: destination “%1” had no readable id; it has a new one, and its "
                                       "stream key must be entered again")
                            .arg(name));
        co_return;
    }
    int moved = 0;
    std::optional<QString> failure;
    try {
        static constexpr const char* services[] = {keyring::streamKeyService, keyring::youtubeAPIKeyService};
        for (const char* service : services) {
            const QString serviceName = QString::fromLatin1(service);
            const std::optional<QString> key = co_await SecretStore::readLater(serviceName, storedID);
            if (!key)
                continue;
            const QString account = keyring::account(id);
            co_await SecretStore::writeLater(serviceName, account, *key);
            if (co_await SecretStore::readLater(serviceName, account) != key)
                throw SecretStore::SecretError(SecretStore::SecretError::Kind::failed,
                                               QStringLiteral("the key read back differs from the key written"));
            co_await SecretStore::removeLater(serviceName, storedID);
            ++moved;
        }
    } catch (const SecretStore::SecretError& error) {
        failure = describe(error);
    }
    if (failure)
        printDiagnostic(QStringLiteral("Olvo: destination “%1” had an unreadable id; it has a new one, but its keys "
                                       "stay in the keyring under the account “%2” — %3")
                            .arg(name, storedID, *failure));
    else if (moved > 0)
        printDiagnostic(QStringLiteral("Olvo: destination “%1” had an unreadable id; it has a new one and its keys "
                                       "moved with it")
                            .arg(name));
    else
        printDiagnostic(QStringLiteral("Olvo: destination “%1” had an unreadable id; it has a new one, and no key "
                                       "was filed under the old one, so its stream key must be entered again")
                            .arg(name));
}

} // namespace

DestinationStore::KeyError::KeyError(Key key, const SecretStore::SecretError& cause)
    : std::runtime_error((QStringLiteral("Couldn't update the ") + keyName(key) + QStringLiteral(" in the keyring — ")
                          + describe(cause))
                             .toStdString())
    , m_key(key)
{
}

DestinationStore::DestinationStore(QObject* parent)
    : QObject(parent)
{
    connect(&StreamKeyReads::shared(), &StreamKeyReads::keyRead, this, &DestinationStore::noteStreamKeyRead);
    load();
}

void DestinationStore::noteStreamKeyRead(const QUuid& id, bool readable, bool usable)
{
    // A keyring that cannot be read gives no key to go live with either.
    const bool present = readable && usable;
    // A key not known yet has been shown as missing.
    const auto known = m_hasStreamKey.constFind(id);
    const bool shown = known != m_hasStreamKey.cend() && *known;
    m_hasStreamKey.insert(id, present);
    if (shown == present)
        return;
    if (m_isLoadingKeys)
        m_keysChangedWhileLoading = true;
    else
        emit streamKeysChanged();
}

void DestinationStore::load()
{
    QSettings settings;
    bool needsSave = false;
    std::vector<KeyWork> work;

    if (const std::optional<QByteArray> text = stored::readJson(settings, destinationsKey)) {
        const json::Json list = json::Json::parse(text->toStdString(), nullptr, false);
        if (!list.is_array()) {
            printDiagnostic(QStringLiteral("Olvo: the stored destinations are unreadable; none loaded"));
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (m_destinations.size() >= maxDestinations) {
                    // Kept as stored, written back after the loaded ones.
                    m_unloadedRecords.push_back(list[i]);
                    continue;
                }
                std::optional<StreamDestination::Decoded> decoded = StreamDestination::fromJson(list[i]);
                if (!decoded) {
                    printDiagnostic(QStringLiteral("Olvo: stored destination %1 is not a record; left out").arg(i + 1));
                    continue;
                }
                KeyWork keys;
                keys.id = decoded->destination.id;
                keys.name = decoded->destination.displayName();
                keys.storedAPIKey = decoded->destination.youtubeAPIKey;
                keys.unreadableID = decoded->unreadableID;
                if (decoded->unreadableID)
                    needsSave = true; // the new id must stay, or the keys are lost again
                // A key still in the record stays in the settings until the
                // keyring has taken it.
                if (!keys.storedAPIKey.isEmpty())
                    m_unmovedAPIKeys.insert(keys.id, keys.storedAPIKey);
                work.push_back(std::move(keys));
                m_destinations.append(decoded->destination);
            }
            if (!m_unloadedRecords.empty())
                printDiagnostic(QStringLiteral("Olvo: only the first %1 of %2 stored destinations are loaded; the "
                                               "others stay stored as they are")
                                    .arg(maxDestinations)
                                    .arg(qulonglong(list.size())));
        }
    }

    const QVariant selected = settings.value(QString::fromLatin1(selectedKey));
    if (selected.isValid()) {
        const QUuid id = QUuid::fromString(selected.toString());
        if (!id.isNull())
            m_selectedID = id;
    }
    if (!m_selectedID && !m_destinations.isEmpty())
        m_selectedID = m_destinations.first().id;

    // An empty list may read back as no value at all: the key's presence
    // tells a stored empty list from nothing stored.
    if (settings.contains(QString::fromLatin1(enabledKey))) {
        QSet<QUuid> known;
        for (const StreamDestination& destination : std::as_const(m_destinations))
            known.insert(destination.id);
        for (const QString& text : settings.value(QString::fromLatin1(enabledKey)).toStringList()) {
            const QUuid id = QUuid::fromString(text);
            if (known.contains(id))
                m_enabledIDs.insert(id);
            else if (!id.isNull() && !m_unloadedRecords.empty())
                m_unloadedEnabled.append(text); // may be one of those not loaded
        }
    } else if (m_selectedID) {
        m_enabledIDs.insert(*m_selectedID);
    }

    if (needsSave)
        save();
    if (!work.empty()) {
        m_isLoadingKeys = true;
        loadKeys(std::move(work));
    }
}

// Every destination's work is asked for at once (the keyring thread takes
// the requests in turn), so that a keyring that does not answer holds the
// end back by one time-out per step, not one per destination. Each run
// touches only its own KeyWork, which lives here until every run has ended;
// the store may be gone by then.
QCoro::Task<> DestinationStore::loadKeys(std::vector<KeyWork> work)
{
    const QPointer<DestinationStore> self(this);
    std::vector<QCoro::Task<>> runs;
    runs.reserve(work.size());
    for (KeyWork& keys : work)
        runs.push_back(keys.run());
    for (QCoro::Task<>& run : runs)
        co_await run;
    if (self)
        finishKeyWork(work);
}

QCoro::Task<> DestinationStore::KeyWork::run()
{
    if (unreadableID)
        co_await adoptKeys(id, name, *unreadableID);
    // Only whether a stream key is there; a keyring that fails is reported
    // by the reads and moves below.
    try {
        const std::optional<QString> key =
            co_await SecretStore::readLater(QString::fromLatin1(keyring::streamKeyService), keyring::account(id));
        hasStreamKey = key && !key->trimmed().isEmpty();
    } catch (const SecretStore::SecretError&) {
        hasStreamKey = false;
    }
    if (storedAPIKey.isEmpty()) {
        apiKey = co_await readYouTubeAPIKeyLater(id);
        co_return;
    }
    try {
        co_await storeAPIKeyVerified(storedAPIKey, id);
        moved = true;
    } catch (const SecretStore::SecretError& error) {
        moveFailure = describe(error);
    }
}

void DestinationStore::finishKeyWork(const std::vector<KeyWork>& work)
{
    QList<StreamDestination> list = m_destinations;
    bool movedAny = false;
    for (const KeyWork& keys : work) {
        // What was written through this store since the start wins.
        if (m_keysWritten.contains(keys.id))
            continue;
        if (keys.hasStreamKey)
            noteStreamKeyRead(keys.id, true, *keys.hasStreamKey);
        auto destination = std::find_if(list.begin(), list.end(),
                                        [&](const StreamDestination& each) { return each.id == keys.id; });
        if (destination == list.end())
            continue;
        if (keys.storedAPIKey.isEmpty()) {
            destination->youtubeAPIKey = keys.apiKey.value_or(QString());
        } else if (keys.moved) {
            m_unmovedAPIKeys.remove(keys.id);
            movedAny = true;
        } else {
            printDiagnostic(QStringLiteral("Olvo: the YouTube API key of “%1” stays in the stored settings until the "
                                           "keyring takes it — %2")
                                .arg(keys.name, keys.moveFailure));
        }
    }
    m_isLoadingKeys = false;
    setDestinations(std::move(list));
    if (movedAny)
        save();
    if (std::exchange(m_keysChangedWhileLoading, false))
        emit streamKeysChanged();
    emit keysLoaded();
}

void DestinationStore::setSelectedID(const std::optional<QUuid>& id)
{
    setSelection(id);
}

std::optional<StreamDestination> DestinationStore::selectedDestination() const
{
    if (m_destinations.isEmpty())
        return std::nullopt;
    if (m_selectedID) {
        for (const StreamDestination& destination : m_destinations) {
            if (destination.id == *m_selectedID)
                return destination;
        }
    }
    return m_destinations.first();
}

QList<StreamDestination> DestinationStore::enabledDestinations() const
{
    QList<StreamDestination> enabled;
    for (const StreamDestination& destination : m_destinations) {
        if (m_enabledIDs.contains(destination.id))
            enabled.append(destination);
    }
    return enabled;
}

void DestinationStore::save()
{
    QSettings settings;
    try {
        json::Json list = json::Json::array();
        for (const StreamDestination& destination : std::as_const(m_destinations)) {
            json::Json record = destination.toJson();
            if (const auto unmoved = m_unmovedAPIKeys.constFind(destination.id); unmoved != m_unmovedAPIKeys.cend())
                record["youtubeAPIKey"] = json::writeString(*unmoved);
            list.push_back(std::move(record));
        }
        for (const json::Json& record : m_unloadedRecords)
            list.push_back(record);
        stored::writeJson(settings, destinationsKey, QByteArray::fromStdString(list.dump()));
    } catch (const std::exception&) {
        // Nothing is written for the list; the selection and the enabled ids are.
    }
    if (m_selectedID)
        settings.setValue(QString::fromLatin1(selectedKey), keyring::account(*m_selectedID));
    else
        settings.remove(QString::fromLatin1(selectedKey));
    QStringList enabled;
    for (const QUuid& id : std::as_const(m_enabledIDs))
        enabled.append(keyring::account(id));
    enabled += m_unloadedEnabled;
    settings.setValue(QString::fromLatin1(enabledKey), enabled);
    settings.sync();
}

QCoro::Task<> DestinationStore::upsert(StreamDestination destination, std::optional<QString> streamKey)
{
    QList<StreamDestination> list = m_destinations;
    QSet<QUuid> enabled = m_enabledIDs;
    QString previousAPIKey;
    bool found = false;
    for (StreamDestination& existing : list) {
        if (existing.id == destination.id) {
            previousAPIKey = existing.youtubeAPIKey;
            existing = destination;
            found = true;
            break;
        }
    }
    if (!found) {
        list.append(destination);
        enabled.insert(destination.id); // a new destination starts enabled
    }
    const QUuid id = destination.id;
    const bool storesAPIKey = destination.youtubeAPIKey != previousAPIKey || m_unmovedAPIKeys.contains(id);
    m_keysWritten.insert(id);
    if (streamKey)
        m_hasStreamKey.remove(id); // unknown until the keyring has taken the key

    setDestinations(std::move(list));
    setEnabledIDs(std::move(enabled));
    setSelection(id);
    save();

    // The keyring takes its requests in order: a read asked for meanwhile
    // finds what is written here.
    const QPointer<DestinationStore> self(this);
    std::optional<KeyError> failure;
    bool storedStreamKey = false;
    if (streamKey) {
        try {
            co_await writeStreamKeyLater(*streamKey, id);
            storedStreamKey = true;
        } catch (const SecretStore::SecretError& error) {
            failure.emplace(KeyError::Key::streamKey, error);
        }
        if (self && storedStreamKey)
            m_hasStreamKey.insert(id, !streamKey->trimmed().isEmpty());
    }
    if (storesAPIKey) {
        bool storedAPIKey = false;
        try {
            co_await storeAPIKeyVerified(destination.youtubeAPIKey, id);
            storedAPIKey = true;
        } catch (const SecretStore::SecretError& error) {
            if (!failure)
                failure.emplace(KeyError::Key::youtubeAPIKey, error);
        }
        // The key in the stored record goes once the keyring holds its
        // successor.
        if (self && storedAPIKey && m_unmovedAPIKeys.remove(id) > 0)
            save();
    }

    if (self && streamKey)
        emit streamKeysChanged();
    if (failure)
        throw *failure;
}

QCoro::Task<> DestinationStore::remove(QUuid id)
{
    QList<StreamDestination> list = m_destinations;
    list.removeIf([&](const StreamDestination& destination) { return destination.id == id; });
    m_hasStreamKey.remove(id);
    m_unmovedAPIKeys.remove(id);
    m_keysWritten.insert(id);

    QSet<QUuid> enabled = m_enabledIDs;
    enabled.remove(id);
    std::optional<QUuid> selected = m_selectedID;
    if (selected == id)
        selected = list.isEmpty() ? std::nullopt : std::optional<QUuid>(list.first().id);

    setDestinations(std::move(list));
    setEnabledIDs(std::move(enabled));
    setSelection(selected);
    save();

    std::optional<KeyError> failure;
    try {
        co_await deleteStreamKeyLater(id);
    } catch (const SecretStore::SecretError& error) {
        failure.emplace(KeyError::Key::streamKey, error);
    }
    try {
        co_await deleteYouTubeAPIKeyLater(id);
    } catch (const SecretStore::SecretError& error) {
        if (!failure)
            failure.emplace(KeyError::Key::youtubeAPIKey, error);
    }
    if (failure)
        throw *failure;
}

QCoro::Task<std::optional<DestinationStore::KeyError>> DestinationStore::keyErrorOf(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const KeyError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

void DestinationStore::setEnabled(const QUuid& id, bool isOn)
{
    QSet<QUuid> enabled = m_enabledIDs;
    if (isOn)
        enabled.insert(id);
    else
        enabled.remove(id);
    setEnabledIDs(std::move(enabled));
    save();
}

void DestinationStore::setFormat(LiveFormat format, const QUuid& id)
{
    QList<StreamDestination> list = m_destinations;
    for (StreamDestination& destination : list) {
        if (destination.id == id) {
            destination.format = format;
            setDestinations(std::move(list));
            save();
            return;
        }
    }
}

bool DestinationStore::isConfigured(const StreamDestination& destination) const
{
    const auto known = m_hasStreamKey.constFind(destination.id);
    if (known == m_hasStreamKey.cend()) {
        askForStreamKey(destination.id);
        return false;
    }
    // The key is appended as it stands, so only whether it is blank decides
    // whether the URL takes it: a stand-in checks the URL.
    return *known && destination.ingestURL(QStringLiteral("key")).has_value();
}

// The answer comes through StreamKeyReads (noteStreamKeyRead).
void DestinationStore::askForStreamKey(const QUuid& id) const
{
    if (m_askedForStreamKey.contains(id))
        return;
    m_askedForStreamKey.insert(id);
    auto* self = const_cast<DestinationStore*>(this);
    QCoro::connect(readStreamKeyLater(id), self, [self, id] { self->m_askedForStreamKey.remove(id); });
}

void DestinationStore::setDestinations(QList<StreamDestination> destinations)
{
    if (destinations == m_destinations)
        return;
    m_destinations = std::move(destinations);
    emit destinationsChanged(m_destinations);
}

void DestinationStore::setEnabledIDs(QSet<QUuid> ids)
{
    if (ids == m_enabledIDs)
        return;
    m_enabledIDs = std::move(ids);
    emit enabledIDsChanged(m_enabledIDs);
}

void DestinationStore::setSelection(const std::optional<QUuid>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectedIDChanged(m_selectedID);
}

} // namespace olvo
