// The remembered choices for captions: language and words per caption.
#include "analysis/CaptionGenerator.h"

#include <QSettings>
#include <QVariant>

namespace olvo {

namespace {

// An integer as QSettings keeps it (a number, or the INI file's text); 0
// when missing or unreadable.
int readInt(const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

} // namespace

QString CaptionGenerator::nativeName(TranscriptLanguage language)
{
    switch (language) {
    case TranscriptLanguage::english:
        return QStringLiteral("English");
    case TranscriptLanguage::italian:
        return QStringLiteral("Italiano");
    case TranscriptLanguage::spanish:
        return QStringLiteral("Español");
    case TranscriptLanguage::french:
        return QStringLiteral("Français");
    case TranscriptLanguage::german:
        return QStringLiteral("Deutsch");
    }
    return {};
}

TranscriptLanguage CaptionGenerator::savedLanguage()
{
    const QVariant value = QSettings().value(QLatin1String(kLanguageKey));
    // A missing value has no type, so it takes this path as well, as does a value of another type
    // left under the key.
    if (value.typeId() != QMetaType::QString)
        return TranscriptLanguage::english;
    return fromRawValue<TranscriptLanguage>(value.toString().toStdString()).value_or(TranscriptLanguage::english);
}

void CaptionGenerator::saveLanguage(TranscriptLanguage language)
{
    // Stored in the raw form that savedLanguage turns back into a language.
    QSettings().setValue(QLatin1String(kLanguageKey), rawValue(language));
}

int CaptionGenerator::savedWordsPerCaption()
{
    QSettings settings;
    // Zero means "nothing stored", so a stored 0 also moves on to the older key and then to the
    // default. A 3 under the first key gives 3; no value there and 8 under the older key gives 14.
    int words = readInt(settings.value(QLatin1String(kWordsKey)));
    if (words == 0)
        words = readInt(settings.value(QLatin1String(kLegacySplitKey)));
    if (words == 0)
        return 5;
    if (words >= 6)
        return 14;
    return words;
}

} // namespace olvo
