#include "studio/import/MomentDragPayload.h"

namespace olvo {

namespace {

// The 36-character form: hexadecimal digits, hyphens at 8, 13, 18 and 23.
bool isCanonicalUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString MomentDragPayload::make(const Moment& moment)
{
    return make(moment.id);
}

QString MomentDragPayload::make(const QUuid& id)
{
    return QLatin1String(prefix) + id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> MomentDragPayload::read(const QString& text)
{
    const QLatin1String head(prefix);
    if (!text.startsWith(head))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(head.size());
    if (!isCanonicalUuidText(rest))
        return std::nullopt;
    const QUuid id = QUuid::fromString(rest);
    if (id.isNull() && rest != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QList<QUuid> MomentDragPayload::readAll(const QStringList& texts)
{
    QList<QUuid> ids;
    for (const QString& text : texts) {
        if (const std::optional<QUuid> id = read(text))
            ids.append(*id);
    }
    return ids;
}

} // namespace olvo
