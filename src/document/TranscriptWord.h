#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace olvo {

// One recognised word, its times in seconds on the project timeline (`end`
// equals `start` for a word the recogniser gave no timing). Never stored on
// disk.
struct TranscriptWord {
    QString text;
    double start = 0;
    double end = 0;

    friend bool operator==(const TranscriptWord&, const TranscriptWord&) = default;

    friend size_t qHash(const TranscriptWord& word, size_t seed = 0)
    {
        return qHashMulti(seed, word.text, word.start, word.end);
    }
};

// The words' texts, one space between each two.
inline QString joinedText(const QList<TranscriptWord>& words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const TranscriptWord& word : words)
        texts << word.text;
    return texts.join(u' ');
}

// Whether a word's text closes a sentence: it ends in ".", "?" or "!".
inline bool endsSentence(const QString& text)
{
    return text.endsWith(u'.') || text.endsWith(u'?') || text.endsWith(u'!');
}

} // namespace olvo
