#pragma once

#include <QByteArray>
#include <QSettings>

#include <exception>
#include <optional>

namespace olvo::stored {

// The JSON text stored under a user-defaults key, whether it was written as
// text (as this program writes it) or as bytes; none when nothing is stored.
std::optional<QByteArray> readJson(const QSettings& settings, const char* key);

// Stores the JSON text under the key.
void writeJson(QSettings& settings, const char* key, const QByteArray& json);

// Stores the record's JSON under the key. A record that cannot be written
// (a number that is not finite) leaves what is stored as it was.
template <typename Record>
void writeRecord(QSettings& settings, const char* key, const Record& record)
{
    QByteArray json;
    try {
        json = record.toJson();
    } catch (const std::exception&) {
        return;
    }
    writeJson(settings, key, json);
}

} // namespace olvo::stored
