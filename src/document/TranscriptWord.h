#pragma once

#include <QHashFunctions>
#include <QString>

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

} // namespace olvo
