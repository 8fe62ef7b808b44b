#include "document/TextOverlay.h"

#include <QLocale>

namespace olvo {

namespace {

// Where the first `count` characters of `words` end, in UTF-16 units; the
// whole length when it has no more.
qsizetype endOfCharacters(const QString& words, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype n = 0; i < words.size() && n < count; ++n) {
        if (words[i].isHighSurrogate() && i + 1 < words.size() && words[i + 1].isLowSurrogate())
            ++i;
        ++i;
    }
    return i;
}

// Whether `words` has more than maxLength characters. A character takes one
// or two UTF-16 units, so most words are decided by their size alone.
bool isTooLong(const QString& words)
{
    if (words.size() <= TextOverlay::maxLength)
        return false;
    return endOfCharacters(words, TextOverlay::maxLength) < words.size();
}

bool cutWords(QString& words)
{
    return cutToCharacters(words, TextOverlay::maxLength);
}

QString number(qsizetype n)
{
    return countText(n);
}

} // namespace

QString countText(qsizetype n)
{
    return QLocale(QLocale::English).toString(qlonglong(n));
}

bool cutToCharacters(QString& words, qsizetype count)
{
    if (words.size() <= count)
        return false;
    const qsizetype end = endOfCharacters(words, count);
    if (end >= words.size())
        return false;
    words.truncate(end);
    return true;
}

qsizetype TextOverlay::length(const QString& words)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < words.size(); ++i, ++n) {
        if (words[i].isHighSurrogate() && i + 1 < words.size() && words[i + 1].isLowSurrogate())
            ++i;
    }
    return n;
}

std::optional<QString> TextOverlay::lengthRefusal(const QString& words)
{
    if (!isTooLong(words))
        return std::nullopt;
    return QStringLiteral("A text can have at most %1 characters; this one has %2.")
        .arg(number(maxLength), number(length(words)));
}

bool TextOverlay::isWithinMaxLength() const
{
    return !isTooLong(text) && !(captionSource && isTooLong(*captionSource));
}

bool TextOverlay::cutToMaxLength()
{
    if (captionSource)
        cutWords(*captionSource);
    return cutWords(text);
}

QString TextOverlay::cutSentence(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("A text longer than %1 characters was cut to its first %1.").arg(number(maxLength));
    return QStringLiteral("%1 texts longer than %2 characters were cut to their first %2.")
        .arg(number(count), number(maxLength));
}

} // namespace olvo
