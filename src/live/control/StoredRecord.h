#pragma once

#include <QByteArray>
#include <QSettings>

#include <optional>

namespace olvo::stored {

// The JSON text stored under a user-defaults key, whether it was written as
// text (as this program writes it) or as bytes; none when nothing is stored.
std::optional<QByteArray> readJson(const QSettings& settings, const char* key);

// Stores the JSON text under the key.
void writeJson(QSettings& settings, const char* key, const QByteArray& json);

} // namespace olvo::stored
