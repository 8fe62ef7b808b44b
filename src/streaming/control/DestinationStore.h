#pragma once

#include "streaming/control/LiveFormat.h"
#include "streaming/control/StreamDestination.h"
#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace olvo {

// The stream destinations in the user's order, the selected one and the ones
// that go live, kept in the user defaults; their keys live in the keyring.
// The studio model creates and owns the one instance; everything runs on the
// main thread.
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

    // Loads the destinations. A stored record that is not an object is left
    // out (the others load); a YouTube API key still in the stored record
    // moves into the keyring, and out of the settings once the keyring gives
    // it back.
    explicit DestinationStore(QObject* parent = nullptr);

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
    // place, stores the stream key when one is given (an empty key deletes
    // it) and the YouTube API key when it changed, selects it and saves.
    // Throws KeyError when the keyring did not take a key; the record is
    // stored all the same.
    void upsert(const StreamDestination& destination, const std::optional<QString>& streamKey);
    // Removes the destination, its keys and its enabled mark, moves the
    // selection to the first one left when it was selected, and saves.
    // Throws KeyError when the keyring did not delete a key.
    void remove(const QUuid& id);
    void setEnabled(const QUuid& id, bool isOn);
    // Nothing happens (nothing is saved) for an id no destination has.
    void setFormat(LiveFormat format, const QUuid& id);

    // Whether the destination has an ingest URL with its stored stream key.
    // The keyring is asked once per destination; the answer is kept and
    // follows the writes made through this store.
    bool isConfigured(const StreamDestination& destination) const;

signals:
    void destinationsChanged(const QList<olvo::StreamDestination>& destinations);
    void selectedIDChanged(const std::optional<QUuid>& id);
    void enabledIDsChanged(const QSet<QUuid>& ids);
    // A stream key was written or deleted: isConfigured may say otherwise.
    void streamKeysChanged();

private:
    void load();
    // True when at least one key left the stored records.
    bool moveYouTubeAPIKeys();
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
};

} // namespace olvo
