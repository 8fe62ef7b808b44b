#pragma once

#include "platform/secrets/SecretStore.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// The keyring items of a destination: its stream key and its YouTube API key,
// each a password filed under the service below with the destination's id in
// upper case as the account. Nothing is ever kept anywhere else.
//
// The plain calls below wait until the keyring answers (see SecretStore):
// for threads that may wait. The GUI thread uses the tasks whose names end in
// Later: they ask the keyring thread and resume on the calling thread (which
// needs a Qt event loop) with its answer.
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

// The same, asynchronously, with the same reports and errors (the write and
// delete tasks throw SecretStore::SecretError when awaited).
QCoro::Task<std::optional<QString>> readStreamKeyLater(QUuid destinationID);
QCoro::Task<std::optional<QString>> readYouTubeAPIKeyLater(QUuid destinationID);
QCoro::Task<> writeStreamKeyLater(QString key, QUuid destinationID);
QCoro::Task<> writeYouTubeAPIKeyLater(QString key, QUuid destinationID);
QCoro::Task<> deleteStreamKeyLater(QUuid destinationID);
QCoro::Task<> deleteYouTubeAPIKeyLater(QUuid destinationID);

} // namespace olvo
