#pragma once

#include "streaming/control/LiveFormat.h"
#include "streaming/control/StreamDestination.h"
#include "platform/secrets/SecretStore.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace olvo {

// The stream destinations in the user's order, the selected one and the ones
// that go live, kept in the user defaults; their keys live in the keyring.
// The studio model creates and owns the one instance; it lives on the main
// thread, which never waits for the keyring: the keyring thread does that
// work (see SecretStore), and the store takes up the answers as they come.
//
// At most maxDestinations stored records are loaded: any beyond them stay
// stored as they are (written back after the loaded ones, with their enabled
// marks) and a line "Olvo: …" says so.
class DestinationStore : public QObject {
    Q_OBJECT

public:
    // A key the keyring did not take. Whatever else the operation changed
    // stands; the message is a sentence for the destination editor.
    class KeyError : public std::runtime_error {
    public:
        enum class Key { streamKey, youtubeAPIKey };
        KeyError(Key key, const SecretStore::SecretError& cause);
        Key key() const { return m_key; }

    private:
        Key m_key;
    };

    static constexpr char destinationsKey[] = "olvo.live.destinations";
    static constexpr char selectedKey[] = "olvo.live.selectedDestination";
    static constexpr char enabledKey[] = "olvo.live.enabledOutputs";

    static constexpr qsizetype maxDestinations = 100;

    // Loads the destinations from the settings. A stored record that is not
    // an object is left out (the others load). The keyring is not waited for
    // here, so the window shows without waiting for it: as its answers come,
    // the store reads each destination's YouTube API key and whether it has
    // a stream key, moves a key still in the stored record into the keyring
    // (out of the settings once the keyring gives it back) and moves the keys
    // of a record whose id could not be read; keysLoaded() follows, after
    // destinationsChanged() when a key was read and streamKeysChanged() when
    // a destination turned out to have its stream key.
    explicit DestinationStore(QObject* parent = nullptr);

    // Whether the keyring work of loading is still going on.
    bool isLoadingKeys() const { return m_isLoadingKeys; }

    const QList<StreamDestination>& destinations() const { return m_destinations; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    // Not saved: the caller calls save() after it.
    void setSelectedID(const std::optional<QUuid>& id);
    const QSet<QUuid>& enabledIDs() const { return m_enabledIDs; }

    // The destination with selectedID, else the first one; none when there
    // are none.
    std::optional<StreamDestination> selectedDestination() const;
    // The destinations whose id is enabled, in list order.
    QList<StreamDestination> enabledDestinations() const;

    // Writes the three keys.
    void save();

    // Adds the destination (enabled) or replaces the one with its id in
    // place, selects it and saves, all before the task first waits; then
    // stores the stream key when one is given (an empty key deletes it) and
    // the YouTube API key when it changed. The task throws KeyError when the
    // keyring did not take a key; the record is stored all the same.
    QCoro::Task<> upsert(StreamDestination destination, std::optional<QString> streamKey);
    // Removes the destination and its enabled mark, moves the selection to
    // the first one left when it was selected, and saves, all before the
    // task first waits; then deletes its keys. The task throws KeyError when
    // the keyring did not delete a key.
    QCoro::Task<> remove(QUuid id);
    // The KeyError a task of upsert or remove ended with, if any.
    static QCoro::Task<std::optional<KeyError>> keyErrorOf(QCoro::Task<> task);
    void setEnabled(const QUuid& id, bool isOn);
    // Nothing happens (nothing is saved) for an id no destination has.
    void setFormat(LiveFormat format, const QUuid& id);

    // Whether the destination has an ingest URL with its stored stream key.
    // The keyring is asked once per destination; the answer is kept and
    // follows the writes made through this store and every later read of
    // the key (StreamKeyReads): a key removed from the keyring behind the
    // program's back counts as missing once a read has not found it. Until
    // the keyring has answered, the key counts as missing, and
    // streamKeysChanged() follows when it is there.
    bool isConfigured(const StreamDestination& destination) const;

signals:
    void destinationsChanged(const QList<olvo::StreamDestination>& destinations);
    void selectedIDChanged(const std::optional<QUuid>& id);
    void enabledIDsChanged(const QSet<QUuid>& ids);
    // A stream key was written or deleted, or a read found otherwise than
    // kept: isConfigured may say otherwise.
    void streamKeysChanged();
    // The keyring work of loading is done.
    void keysLoaded();

private:
    // The keyring work of loading for one destination: run() fills in the
    // results.
    struct KeyWork {
        QUuid id;
        QString name;
        QString storedAPIKey;                // a key still in the stored record
        std::optional<QString> unreadableID; // the stored id its keys are filed under
        std::optional<QString> apiKey;       // read from the keyring (no stored key)
        bool moved = false;                  // the stored key is in the keyring now
        std::optional<bool> hasStreamKey;    // a usable one (none: not asked)
        QString moveFailure;

        QCoro::Task<> run();
    };

    void load();
    QCoro::Task<> loadKeys(std::vector<KeyWork> work);
    void finishKeyWork(const std::vector<KeyWork>& work);
    void askForStreamKey(const QUuid& id) const;
    void noteStreamKeyRead(const QUuid& id, bool readable, bool usable);
    void setDestinations(QList<StreamDestination> destinations);
    void setEnabledIDs(QSet<QUuid> ids);
    void setSelection(const std::optional<QUuid>& id);

    QList<StreamDestination> m_destinations;
    std::optional<QUuid> m_selectedID;
    QSet<QUuid> m_enabledIDs;
    // Whether a usable (not blank) stream key is stored, per destination.
    mutable QHash<QUuid, bool> m_hasStreamKey;
    // YouTube API keys found in the stored records that the keyring has not
    // yet taken: saved back as they were stored, so that none is lost.
    QHash<QUuid, QString> m_unmovedAPIKeys;
    // Destinations whose keys were written or deleted through this store:
    // the keyring work of loading leaves them as they are.
    QSet<QUuid> m_keysWritten;
    // Stream keys asked for by isConfigured, not yet answered.
    mutable QSet<QUuid> m_askedForStreamKey;
    bool m_isLoadingKeys = false;
    // A stream key's presence changed while loading: announced at its end.
    bool m_keysChangedWhileLoading = false;
    // Stored records beyond maxDestinations, and enabled ids that may be
    // theirs, written back as they were.
    std::vector<nlohmann::json> m_unloadedRecords;
    QStringList m_unloadedEnabled;
};

} // namespace olvo
