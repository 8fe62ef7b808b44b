#pragma once

#include "platform/secrets/SecretStore.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// The keyring items of a destination: its stream key and its YouTube API key,
// each a password filed under the service below with the destination's id in
// upper case as the account. Every call blocks until the keyring answers and
// belongs on the main thread. Nothing is ever kept anywhere else.
namespace keyring {

inline constexpr char streamKeyService[] = "com.brenwick.Olvo.streamKey";
inline constexpr char youtubeAPIKeyService[] = "com.brenwick.Olvo.youtubeAPIKey";

// The account of a destination's items: its id as 36 upper-case characters.
QString account(const QUuid& destinationID);

} // namespace keyring

// The stored key, or none when none is stored or the keyring cannot be read
// (a line "Olvo: …" names the failure, never the key).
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
