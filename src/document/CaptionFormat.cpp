/*
 * Stores the user's caption format in QSettings and applies it to caption text. Loading and saving
 * share two keys and the enum's raw values. Formatting removes punctuation first, if asked, and
 * then maps the letter case; the removal splits the text into grapheme clusters so that each can
 * be judged together with its neighbours.
 */
#include "document/CaptionFormat.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTextBoundaryFinder>
#include <QVariant>

namespace olvo {

namespace {

// A boolean as QSettings keeps it: a bool, or the INI file's text.
bool readBool(const QVariant& value)
{
    // Any other stored type, such as a number, reads as false, as does a missing key.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

// One character as the user sees it (a grapheme cluster), classified by its
// first code point.
struct Character {
    QString text;
    char32_t first = 0;

    bool isLetter() const { return QChar::isLetter(first); }
    bool isKept() const { return QChar::isLetter(first) || QChar::isNumber(first) || QChar::isSpace(first); }
    bool isJoiner() const { return first == U'\'' || first == U'\u2019' || first == U'-'; }
};

QList<Character> characters(const QString& text)
{
    QList<Character> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0 and reports only the boundaries after it, so each one closes the
    // piece begun at `start`. Empty text has none and gives an empty list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString piece = text.mid(start, end - start);
        // Going through UCS-4 joins a surrogate pair into one code point; the first UTF-16 unit
        // alone could not be classified.
        result.append({piece, piece.isEmpty() ? 0 : piece.toUcs4().value(0)});
        start = end;
    }
    return result;
}

} // namespace

CaptionFormat CaptionFormat::saved()
{
    QSettings settings;
    CaptionFormat format;
    const QVariant letterCase = settings.value(QLatin1String(kCaseKey));
    if (letterCase.typeId() == QMetaType::QString)
        format.letterCase = fromRawValue<LetterCase>(letterCase.toString().toStdString())
                                .value_or(LetterCase::asSpoken);
    format.removesPunctuation = readBool(settings.value(QLatin1String(kNoPunctuationKey)));
    return format;
}

void CaptionFormat::save() const
{
    QSettings settings;
    // The stored text is also the panel's label, so renaming a label makes an older saved choice
    // read as spoken.
    settings.setValue(QLatin1String(kCaseKey), rawValue(letterCase));
    settings.setValue(QLatin1String(kNoPunctuationKey), removesPunctuation);
}

QString CaptionFormat::stripPunctuation(const QString& text)
{
    const QList<Character> all = characters(text);
    QString kept;
    kept.reserve(text.size());
    // Neighbours are looked up in the original text, not in what was kept. "don't stop - now!"
    // keeps the apostrophe between n and t, drops the hyphen between spaces and the "!", and ends
    // as "don't stop now". "1-2" becomes "12", since digits are not letters.
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Character& character = all[i];
        if (character.isKept()) {
            kept += character.text;
        } else if (character.isJoiner() && i > 0 && i + 1 < all.size() && all[i - 1].isLetter()
                   && all[i + 1].isLetter()) {
            kept += character.text;
        }
    }
    return kept.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString CaptionFormat::captionText(const QString& source, TranscriptLanguage language) const
{
    QString text = removesPunctuation ? stripPunctuation(source) : source;
    switch (letterCase) {
    case LetterCase::asSpoken:
        break;
    case LetterCase::upper:
        text = text.toUpper();
        break;
    case LetterCase::lower: {
        text = text.toLower();
        if (language == TranscriptLanguage::english) {
            static const QRegularExpression loneI(QStringLiteral("\\bi\\b"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
            text.replace(loneI, QStringLiteral("I"));
        }
        break;
    }
    }
    return text;
}

} // namespace olvo
