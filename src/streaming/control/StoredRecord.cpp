/*
 * Reads and writes one JSON text per QSettings key, accepting text or bytes when reading but
 * storing text only.
 */
#include "streaming/control/StoredRecord.h"

#include <QString>
#include <QVariant>

namespace olvo::stored {

std::optional<QByteArray> readJson(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid())
        return std::nullopt;
    // Bytes are returned untouched; any other type goes through its string form.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
}

void writeJson(QSettings& settings, const char* key, const QByteArray& json)
{
    settings.setValue(QString::fromLatin1(key), QString::fromUtf8(json));
}

} // namespace olvo::stored
