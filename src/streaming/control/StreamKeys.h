#pragma once

#include "platform/secrets/SecretStore.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// The keyring items of a destination: its stream key and its YouTube API key,
// each a password filed under the service below with the destination's id in
// upper case as the account. Every call blocks until the keyring answers and
// belongs on a thread with a Qt event loop (the main thread, or a QThread of
// its own). Nothing is ever kept anywhere else.
namespace keyring {

inline constexpr char streamKeyService[] = "com.brenwick.Olvo.streamKey";
inline constexpr char youtubeAPIKeyService[] = "com.brenwick.Olvo.youtubeAPIKey";

// The account of a destination's items: its id as 36 upper-case characters.
QString account(const QUuid& destinationID);

} // namespace keyring

// Tells what every read of a stream key found, wherever it was read (going
// live, the editor, the status bar), so that what is shown of a destination
// follows the keyring: a key removed behind the program's back is noticed at
// the next read. Signals on the thread that read.
class StreamKeyReads : public QObject {
    Q_OBJECT

public:
    static StreamKeyReads& shared();

signals:
    // `readable`: the keyring answered; `usable`: it gave a key that is not
    // blank.
    void keyRead(const QUuid& destinationID, bool readable, bool usable);
};

// The stored key, or none when none is stored or the keyring cannot be read
// (a line "Olvo: …" names the failure, never the key). Reported through
// StreamKeyReads.
std::optional<QString> readStreamKey(const QUuid& destinationID);
std::optional<QString> readYouTubeAPIKey(const QUuid& destinationID);

// Stores the key, or deletes the stored one when the key is empty (not
// trimmed). Throws SecretStore::SecretError when the keyring fails.
void writeStreamKey(const QString& key, const QUuid& destinationID);
void writeYouTubeAPIKey(const QString& key, const QUuid& destinationID);

// Deletes the stored key; deleting a key that is not stored is no error.
// Throws SecretStore::SecretError when the keyring fails.
void deleteStreamKey(const QUuid& destinationID);
void deleteYouTubeAPIKey(const QUuid& destinationID);

} // namespace olvo
