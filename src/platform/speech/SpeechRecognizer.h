#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace olvo {

// One word the recogniser heard, its times in seconds from the start of the
// samples it was given.
struct RecognizedWord {
    QString text;
    double start = 0;
    double end = 0;
};

// Speech to words on this computer, with PocketSphinx and the acoustic model,
// language model and dictionary of Debian's US English package. No other
// language has a model here, and nothing ever leaves the machine: a language
// without a local model is unavailable.
//
// Input is 16 kHz mono signed 16-bit samples (SpeechResampler makes them).
// The recogniser's own silence detector is off, so that a word after a pause
// keeps its true time. Silence markers and noise ("<s>", "<sil>",
// "[NOISE]") are not words, and an alternate pronunciation's "(2)" is
// dropped from the word.
//
// The language model all but forbids hesitations ("um" came out as "am",
// "and" or "on"), so it is mixed with a model that allows the language's
// filler word ("um") after any words, fifteen times in a thousand, and the
// filler said with the open vowel of "calm" ("ahm", reported as "um") five
// times: a filler is heard in the same single pass as the words around it. A short word like
// the filler ("on", "and", "bomb") that opens or closes a stretch of speech
// is then heard again alone, as itself and as the filler, and becomes the
// filler when that fits clearly better (a trailing "um" was "later on").
// ("uh" sounds as "a" does in the dictionary and cannot be told from it;
// "hmm" is not heard.)
//
// One recogniser per thread (each holds its model, about 110 MB); a
// recogniser may be used for any number of utterances, one after another.
class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    struct Options {
        // The locale identifier of the language, such as "en-US".
        QString localeIdentifier = QStringLiteral("en-US");
        // A JSGF grammar file used instead of the language model: only its
        // sentences are recognised. Empty: the language model.
        QString grammarPath;
        // The folder of the language's model files; empty: Debian's.
        QString modelFolder;
    };

    // Whether a model for the locale exists on this computer.
    static bool isAvailable(const QString& localeIdentifier, const QString& modelFolder = {});

    // Throws SpeechError(unavailable) without a model for the language and
    // SpeechError(failed) when the recogniser refuses the model or grammar.
    explicit SpeechRecognizer(const Options& options);
    ~SpeechRecognizer();

    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    // Recognises one utterance and returns its words in time order; no
    // words for silence or noise. Every utterance starts afresh: nothing
    // the recogniser learnt from earlier sound (the level and colour of the
    // sound it normalises away) carries over. Throws SpeechError(failed)
    // when the decoder refuses the samples, and SpeechError(cancelled)
    // within a second of sound once `stopToken` asks.
    std::vector<RecognizedWord> recognize(std::span<const int16_t> samples, const std::stop_token& stopToken = {});

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace olvo
