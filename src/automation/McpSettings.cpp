/*
 * Reads the automation settings by their stored type, so a value of the wrong type falls back to a
 * default instead of being converted by QVariant. The two helpers return nothing for a value they
 * don't accept, and each public reader supplies its own fallback. The token is looked up in the
 * keyring first and in the settings second. No function here writes a setting.
 */
#include "automation/McpSettings.h"

#include "platform/secrets/SecretStore.h"

#include <QVariant>

#include <optional>

namespace olvo {

namespace {

// A Boolean as the settings file keeps it: a bool, or its text form.
std::optional<bool> storedBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // QVariant::toBool would turn other text, such as "no", into true, so just the two exact
    // lower-case words count.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return std::nullopt;
}

// An integer, or the text of one: an optional sign and ASCII digits only.
std::optional<qint64> storedInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::QString: {
        const QString text = value.toString();
        qsizetype i = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
        if (i == text.size())
            return std::nullopt;
        // The digits are checked by hand because toLongLong also accepts surrounding spaces. Text
        // such as "99999999999999999999" passes this loop and is then rejected through ok.
        for (qsizetype j = i; j < text.size(); ++j) {
            if (text[j] < u'0' || text[j] > u'9')
                return std::nullopt;
        }
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

const QString McpSettings::enabledKey = QStringLiteral("olvo.mcp.enabled");
const QString McpSettings::allowEditsKey = QStringLiteral("olvo.mcp.allowEdits");
const QString McpSettings::portKey = QStringLiteral("olvo.mcp.port");
const QString McpSettings::legacyTokenKey = QStringLiteral("olvo.mcp.token");
const QString McpSettings::tokenService = QStringLiteral("com.brenwick.olvo.mcp.token");
const QString McpSettings::tokenAccount = QStringLiteral("token");

bool McpSettings::enabled(const QSettings& settings)
{
    return storedBool(settings.value(enabledKey)).value_or(false);
}

bool McpSettings::allowsEdits(const QSettings& settings)
{
    return storedBool(settings.value(allowEditsKey)).value_or(true);
}

quint16 McpSettings::port(const QSettings& settings)
{
    const std::optional<qint64> stored = storedInteger(settings.value(portKey));
    // The range is tested in 64 bits before narrowing: 66560 cast straight to quint16 would come
    // out as 1024.
    if (stored && *stored >= 1024 && *stored <= 65535)
        return quint16(*stored);
    return defaultPort;
}

QString McpSettings::tokenForClient(const QSettings& settings)
{
    try {
        const std::optional<QString> stored = SecretStore::read(tokenService, tokenAccount);
        // An empty keyring item counts as none, so the old value still gets its turn.
        if (stored && !stored->isEmpty())
            return *stored;
    } catch (const SecretStore::SecretError&) {
        // Then only the old settings value can help.
    }
    const QVariant legacy = settings.value(legacyTokenKey);
    return legacy.typeId() == QMetaType::QString ? legacy.toString() : QString();
}

} // namespace olvo
