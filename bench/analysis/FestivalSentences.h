#pragma once

// Sentences spoken by Festival's voices for the speech benches, made once
// and kept in a folder.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace olvo::bench {

struct Voice {
    const char* name;
    const char* festival;
};

// The HTS voice (which the recogniser hears almost exactly) and the default
// diphone voice, flatter and heard less well.
inline constexpr Voice festivalVoices[] = {
    {"slt-hts", "(voice_cmu_us_slt_arctic_hts)"},
    {"kal", "(voice_kal_diphone)"},
};

// The sentence spoken by the voice, with `paddingSeconds` of silence on both
// sides, as the recogniser's 16 kHz mono samples (made once, kept in
// `folder`). Exits the program when Festival or FFmpeg fails.
std::vector<int16_t> spokenSentence(const QString& folder, const Voice& voice, const QString& sentence,
                                    double paddingSeconds);

// The sentence's words in lower case, without punctuation.
QStringList wordsOf(const QString& sentence);

} // namespace olvo::bench
