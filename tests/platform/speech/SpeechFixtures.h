#pragma once

// Spoken sentences for the speech tests, made with Festival's HTS voice
// (which the recogniser hears almost exactly), and grammars of known words.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace olvo::test {

// The two sentences the tests speak, in lower case as the recogniser writes
// them.
inline const QString firstSentence = QStringLiteral("the quick brown fox jumped over the lazy dog");
inline const QString secondSentence = QStringLiteral("please open the window before noon");
// A sentence with a hesitation in it, as Festival is given it (the commas
// make its pauses).
inline const QString hesitantSentence = QStringLiteral("so, um, I think that we should go now.");

// Festival's voices: the HTS voice, which the recogniser hears almost
// exactly, and the default diphone voice, flatter and heard less well.
enum class Voice { hts, diphone };

// A WAV file of the sentence spoken, kept in the test media cache (made once
// and shared by the test processes). An empty string after a failure (the
// test is then marked failed).
QString spokenSentence(const QString& sentence, Voice voice = Voice::hts);
// The same for several sentences at once, in their order: those not yet in
// the cache are spoken in one run of Festival, which takes seconds to start.
QStringList spokenSentences(const QStringList& sentences, Voice voice = Voice::hts);

// The sentence as a media file for a clip: a small grey picture and the
// speech, after `leadSeconds` of silence and followed by `tailSeconds` of it.
QString spokenClip(const QString& sentence, double leadSeconds, double tailSeconds);

// The sentence as the recogniser's 16 kHz mono samples, after `leadSeconds`
// of silence.
std::vector<int16_t> spokenSamples(const QString& sentence, double leadSeconds, Voice voice = Voice::hts);

// Sound that is not speech, as an audio file: `songSeconds` of a small
// song (plucked chords over a bass, a hi-hat on every beat), then
// `toneSeconds` of two held tones.
QString musicAndTones(double songSeconds, double toneSeconds);

// Pink noise for `seconds`.
QString pinkNoise(double seconds);

// `seconds` of the small song of musicAndTones with pink noise 6 dB under it.
QString noiseUnderMusic(double seconds);

// Any sound file as the recogniser's 16 kHz mono samples.
std::vector<int16_t> samplesOf(const QString& path);

// Writes a JSGF grammar whose only sentences are `sentences`, each possibly
// repeated, into `path`; returns the path.
QString writeGrammar(const QString& path, const QStringList& sentences);

} // namespace olvo::test
