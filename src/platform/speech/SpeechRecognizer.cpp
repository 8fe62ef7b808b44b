#include "platform/speech/SpeechRecognizer.h"

#include "platform/speech/SpeechError.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <mutex>

namespace olvo {

namespace {

// The recogniser's log is one stream for the whole process. Given as a file
// in each decoder's settings, every decoder that starts closes the stream
// the one before opened, so that two starting at once close one stream
// twice, and a decoder that logs meanwhile writes to a closed one. It is
// silenced once instead, before the first decoder starts: its lines, and the
// table of settings each decoder writes straight to the log's stream
// (standard error unless the stream is taken away).
void discardLogLine(void*, err_lvl_t, const char*, ...) {}

void silenceTheLog()
{
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        err_set_callback(discardLogLine, nullptr);
        err_set_logfp(nullptr);
    });
}

const char* const debianModels = "/usr/share/pocketsphinx/model";

struct LanguageModel {
    const char* locale;
    const char* folder;     // inside the model folder
    const char* acoustic;   // inside `folder`
    const char* language;   // inside `folder`
    const char* dictionary; // inside `folder`
    // The hesitation the dictionary spells with sounds of its own, which the
    // language model all but never lets win. ("uh" is spelt as "a" is, and
    // so cannot be told from it.)
    const char* filler;
    // The filler said another way, as a word the dictionary lacks (reported
    // as `filler`) and its sounds; null for none.
    const char* openFiller;
    const char* openFillerSounds;
};

// The languages with a model on this computer. The dictionary has "um"
// only with the vowel of "but" (AH M); said with the open vowel of "calm"
// (AA M) it was heard as "bomb", "rom" or "on".
constexpr LanguageModel models[] = {
    {"en-US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict", "um", "ahm", "AA M"},
};

// The probabilities the mixed model gives the filler after any words, said
// with either vowel. More lets a hesitation inside a sentence beat the
// words that sound like it ("and", "on", "am"), and also takes real words
// for fillers ("them" and "him" became "um"; "Tom", "mom" and "won" became
// "ahm"). On Festival's sentences (the bench olvo-bench-fillers) these hear
// nine "um"s in ten, with one filler in 100 words of fluent speech: 0.02
// and 0.005 hear no more but add fillers in fluent speech, and one share of
// 0.005 for both ways heard five in six. Each way has its own word in the
// filler's model, so that the rarer one does not raise the other's chance.
constexpr double fillerShare = 0.015;
constexpr double openFillerShare = 0.005;

// The share of all fillers together.
double fillersShare(const char* openFiller)
{
    return fillerShare + (openFiller ? openFillerShare : 0);
}

// The main pass still hears some fillers as words, most where speech
// starts or stops (a sentence that opens with "um" heard as "and ...", one
// that trails off in "um" heard as "... on"). Each of these words, when it
// opens or closes a stretch of speech, is heard again alone, once as itself
// and once as the filler, and becomes the filler when that fits the sound
// clearly better: the words with the filler's open vowel or its hum.
const QString fillerLookalikes[] = {
    QStringLiteral("on"),   QStringLiteral("am"),   QStringLiteral("and"),  QStringLiteral("an"),
    QStringLiteral("in"),   QStringLiteral("a"),    QStringLiteral("hum"),  QStringLiteral("bomb"),
    QStringLiteral("him"),  QStringLiteral("home"), QStringLiteral("some"), QStringLiteral("come"),
    QStringLiteral("mom"),  QStringLiteral("rom"),  QStringLiteral("or"),   QStringLiteral("the"),
};
// Words that long (in seconds) are checked...
constexpr double shortestFiller = 0.12;
constexpr double longestFiller = 0.7;
// ...where a silence at least this long (or the utterance's edge) is
// before or after them...
constexpr double pauseLength = 0.08;
// ...heard with this much of the sound around them...
constexpr double checkMargin = 0.05;
// ...and become the filler when its score is more than this better (in the
// decoder's logarithm). On Festival's sentences (olvo-bench-fillers, when
// the filler had one way of saying it) the fillers heard as "on" at a
// sentence's end scored 28 to 450 better as "um", the true words beside a
// pause at most 10 better, but for "them"
// and "I'm" (up to 400 better), which are therefore never checked.
constexpr int32 fillerMargin = 20;

const LanguageModel* modelFor(const QString& locale)
{
    for (const LanguageModel& model : models) {
        if (locale == QLatin1String(model.locale))
            return &model;
    }
    return nullptr;
}

QString modelPath(const QString& modelFolder, const LanguageModel& model, const char* file)
{
    const QString root = modelFolder.isEmpty() ? QString::fromLatin1(debianModels) : modelFolder;
    return root + QLatin1Char('/') + QLatin1String(model.folder) + QLatin1Char('/') + QLatin1String(file);
}

bool modelExists(const QString& modelFolder, const LanguageModel& model)
{
    return QFileInfo(modelPath(modelFolder, model, model.acoustic)).isDir()
        && QFileInfo(modelPath(modelFolder, model, model.language)).isFile()
        && QFileInfo(modelPath(modelFolder, model, model.dictionary)).isFile();
}

// What the recogniser reports besides words: silences, sentence marks,
// bracketed fillers and the empty steps of a grammar ("(NULL)").
bool isWord(const char* word)
{
    if (!word || !*word)
        return false;
    const QLatin1String text(word);
    return !(text.startsWith(QLatin1Char('<')) || text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char('('))
             || text.startsWith(QLatin1String("++")));
}

// "read(2)" is the second pronunciation of "read".
QString withoutPronunciation(const char* word)
{
    QString text = QString::fromUtf8(word);
    if (text.endsWith(QLatin1Char(')'))) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            text.truncate(open);
    }
    return text;
}

} // namespace

struct SpeechRecognizer::Decoder {
    struct FreeConfig {
        void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
    };
    struct FreeDecoder {
        void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
    };
    std::unique_ptr<cmd_ln_t, FreeConfig> config;
    std::unique_ptr<ps_decoder_t, FreeDecoder> decoder;
    // The cepstral mean the model starts from, before any sound.
    std::vector<mfcc_t> initialMean;

    // Makes the language model with the filler in it the decoder's search.
    void useLanguageModel(const QString& path, const char* filler, const char* openFiller);
    // The filler, when the language model has it; empty with a grammar.
    QByteArray filler;
    // The filler said the other way; empty for none.
    QByteArray openFiller;

    // Runs one utterance through the search, its normalisation starting
    // from `mean`.
    void decode(std::span<const int16_t> samples, const std::stop_token& stopToken, const std::vector<mfcc_t>& mean);
    // The search's words, "(2)" dropped.
    std::vector<RecognizedWord> words() const;
    // How well the sound matches the word alone (with silence around it),
    // in the decoder's logarithm: a grammar of the word becomes the search
    // by that name, and is left in use.
    int32 wordScore(std::span<const int16_t> samples, const char* search, const QByteArray& word,
                    const std::vector<mfcc_t>& mean);
    // Puts the filler in place of the words it was heard as (see
    // fillerLookalikes), then makes the language model the search again.
    void checkFillers(std::vector<RecognizedWord>& words, std::span<const int16_t> samples,
                      const std::stop_token& stopToken);
};

namespace {

struct FreeLanguageModel {
    void operator()(ngram_model_t* model) const { ngram_model_free(model); }
};
using LanguageModelPointer = std::unique_ptr<ngram_model_t, FreeLanguageModel>;

// A language model of the fillers alone (every word it hears is one of
// them, in the proportion of their shares), read from a temporary file in
// the ARPA text form.
LanguageModelPointer fillerModel(cmd_ln_t* config, logmath_t* logMath, const char* filler, const char* openFiller)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/olvo-filler-XXXXXX.arpa"));
    const double total = fillersShare(openFiller);
    QByteArray unigrams = QByteArray::number(std::log10(fillerShare / total), 'f', 6) + ' ' + filler + " 0\n";
    if (openFiller)
        unigrams += QByteArray::number(std::log10(openFillerShare / total), 'f', 6) + ' ' + openFiller + " 0\n";
    const QByteArray text = QByteArrayLiteral("\\data\\\nngram 1=") + QByteArray::number(openFiller ? 4 : 3)
        + QByteArrayLiteral("\n\n\\1-grams:\n-99 <s> 0\n-99 </s> 0\n") + unigrams + QByteArrayLiteral("\n\\end\\\n");
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The filler model cannot be written."));
    return LanguageModelPointer(ngram_model_read(config, QFile::encodeName(file.fileName()).constData(), NGRAM_ARPA, logMath));
}

} // namespace

void SpeechRecognizer::Decoder::useLanguageModel(const QString& path, const char* filler, const char* openFiller)
{
    ps_decoder_t* ps = decoder.get();
    LanguageModelPointer words(ngram_model_read(config.get(), QFile::encodeName(path).constData(), NGRAM_AUTO,
                                                ps_get_logmath(ps)));
    if (!words)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its language model."));
    LanguageModelPointer fillers = fillerModel(config.get(), ps_get_logmath(ps), filler, openFiller);
    if (!fillers)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its filler model."));
    // The two mixed: each word's probability after any words is the
    // language model's, less the filler's share, and the filler's share
    // more for the filler. The mix owns both models once made, and the
    // decoder owns the mix.
    static char wordsName[] = "words";
    static char fillerName[] = "filler";
    std::array<ngram_model_t*, 2> parts = {words.get(), fillers.get()};
    std::array<char*, 2> names = {wordsName, fillerName};
    // The mix adds the two models' scores after each was raised to the
    // power of the language weight, so the filler's part is the share to
    // that power.
    const auto fillerPart = float32(std::pow(fillersShare(openFiller), cmd_ln_float32_r(config.get(), "-lw")));
    const std::array<float32, 2> weights = {1 - fillerPart, fillerPart};
    ngram_model_t* mixed = ngram_model_set_init(config.get(), parts.data(), names.data(), weights.data(), 2);
    if (!mixed)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its filler model."));
    words.release();
    fillers.release();
    if (ps_set_lm(ps, "words", mixed) < 0 || ps_set_search(ps, "words") < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its language model."));
}

void SpeechRecognizer::Decoder::decode(std::span<const int16_t> samples, const std::stop_token& stopToken,
                                       const std::vector<mfcc_t>& mean)
{
    ps_decoder_t* ps = decoder.get();
    // The decoder numbers its frames on from one utterance to the next, and
    // its running normalisation keeps the mean it measured in the sound
    // before: a new stream numbers from this utterance's first sample, and
    // the mean goes back to the model's own, so the utterance is heard as if
    // alone.
    if (ps_start_stream(ps) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser cannot start again."));
    cmn_live_set(ps_get_feat(ps)->cmn_struct, mean.data());
    if (ps_start_utt(ps) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser cannot start."));
    // Pieces of one second, as the decoder expects them from a stream.
    constexpr size_t piece = SpeechRecognizer::sampleRate;
    for (size_t done = 0; done < samples.size(); done += piece) {
        if (stopToken.stop_requested()) {
            ps_end_utt(ps);
            throw SpeechError(SpeechError::Kind::cancelled, QStringLiteral("The speech recogniser was stopped."));
        }
        const size_t count = std::min(piece, samples.size() - done);
        if (ps_process_raw(ps, samples.data() + done, count, FALSE, FALSE) < 0) {
            ps_end_utt(ps);
            throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused the sound."));
        }
    }
    if (ps_end_utt(ps) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser cannot finish."));
}

std::vector<RecognizedWord> SpeechRecognizer::Decoder::words() const
{
    ps_decoder_t* ps = decoder.get();
    const int framesPerSecond = cmd_ln_int32_r(config.get(), "-frate");
    std::vector<RecognizedWord> found;
    for (ps_seg_t* segment = ps_seg_iter(ps); segment; segment = ps_seg_next(segment)) {
        const char* word = ps_seg_word(segment);
        if (!isWord(word))
            continue;
        int first = 0;
        int last = 0;
        ps_seg_frames(segment, &first, &last);
        // The last frame belongs to the word: it ends where the next begins.
        QString text = withoutPronunciation(word).trimmed();
        if (!openFiller.isEmpty() && text == QLatin1String(openFiller))
            text = QString::fromLatin1(filler);
        found.push_back({text, double(first) / framesPerSecond, double(last + 1) / framesPerSecond});
    }
    return found;
}

int32 SpeechRecognizer::Decoder::wordScore(std::span<const int16_t> samples, const char* search, const QByteArray& word,
                                           const std::vector<mfcc_t>& mean)
{
    ps_decoder_t* ps = decoder.get();
    // The search replaced is never the one in use (the checks take turns).
    const QByteArray grammar = "#JSGF V1.0;\ngrammar check;\npublic <check> = " + word + ";\n";
    if (ps_set_jsgf_string(ps, search, grammar.constData()) < 0 || ps_set_search(ps, search) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused a check's grammar."));
    decode(samples, {}, mean);
    int32 score = 0;
    if (!ps_get_hyp(ps, &score))
        return std::numeric_limits<int32>::min() / 2;
    return score;
}

void SpeechRecognizer::Decoder::checkFillers(std::vector<RecognizedWord>& words, std::span<const int16_t> samples,
                                             const std::stop_token& stopToken)
{
    ps_decoder_t* ps = decoder.get();
    // The normalisation the whole utterance came to, so that a word heard
    // alone is heard as in its sentence.
    std::vector<mfcc_t> mean(initialMean.size());
    cmn_live_get(ps_get_feat(ps)->cmn_struct, mean.data());
    bool checked = false;
    // Either way of saying the filler.
    const QByteArray fillers = openFiller.isEmpty() ? filler : "( " + filler + " | " + openFiller + " )";
    for (size_t i = 0; i < words.size(); ++i) {
        RecognizedWord& word = words[i];
        const double length = word.end - word.start;
        const bool opens = i == 0 || word.start - words[i - 1].end >= pauseLength;
        const bool closes = i + 1 == words.size() || words[i + 1].start - word.end >= pauseLength;
        if (!(opens || closes) || length < shortestFiller || length > longestFiller
            || std::find(std::begin(fillerLookalikes), std::end(fillerLookalikes), word.text)
                == std::end(fillerLookalikes))
            continue;
        if (stopToken.stop_requested())
            throw SpeechError(SpeechError::Kind::cancelled, QStringLiteral("The speech recogniser was stopped."));
        const auto first = size_t(std::max(0.0, word.start - checkMargin) * SpeechRecognizer::sampleRate);
        const auto last = std::min(samples.size(), size_t((word.end + checkMargin) * SpeechRecognizer::sampleRate));
        if (first >= last)
            continue;
        const std::span<const int16_t> sound = samples.subspan(first, last - first);
        checked = true;
        const int32 asFiller = wordScore(sound, "check-filler", fillers, mean);
        const int32 asWord = wordScore(sound, "check-word", word.text.toLatin1(), mean);
        if (asFiller - asWord > fillerMargin)
            word.text = QString::fromLatin1(filler);
    }
    if (checked && ps_set_search(ps, "words") < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser lost its language model."));
}

bool SpeechRecognizer::isAvailable(const QString& localeIdentifier, const QString& modelFolder)
{
    const LanguageModel* model = modelFor(localeIdentifier);
    return model && modelExists(modelFolder, *model);
}

SpeechRecognizer::SpeechRecognizer(const Options& options)
    : m_decoder(std::make_unique<Decoder>())
{
    const LanguageModel* model = modelFor(options.localeIdentifier);
    if (!model || !modelExists(options.modelFolder, *model))
        throw SpeechError(SpeechError::Kind::unavailable,
                          QStringLiteral("No speech model for %1 exists on this computer.").arg(options.localeIdentifier));
    if (!options.grammarPath.isEmpty() && !QFileInfo(options.grammarPath).isFile())
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The grammar file does not exist."));

    const QByteArray acoustic = QFile::encodeName(modelPath(options.modelFolder, *model, model->acoustic));
    const QByteArray dictionary = QFile::encodeName(modelPath(options.modelFolder, *model, model->dictionary));
    const QByteArray grammar = QFile::encodeName(options.grammarPath);

    silenceTheLog();
    // Without a grammar the decoder starts without a search: the language
    // model is read here, to be mixed with the filler's.
    m_decoder->config.reset(options.grammarPath.isEmpty()
                                ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-dict",
                                              dictionary.constData(), "-remove_silence", "no", nullptr)
                                : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-jsgf",
                                              grammar.constData(), "-dict", dictionary.constData(),
                                              "-remove_silence", "no", nullptr));
    if (!m_decoder->config)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its settings."));
    m_decoder->decoder.reset(ps_init(m_decoder->config.get()));
    if (!m_decoder->decoder)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its model."));
    cmn_t* normalisation = ps_get_feat(m_decoder->decoder.get())->cmn_struct;
    m_decoder->initialMean.resize(size_t(normalisation->veclen));
    cmn_live_get(normalisation, m_decoder->initialMean.data());

    if (options.grammarPath.isEmpty()) {
        // Added before the language model is the search, so that only the
        // dictionary learns the word: the language model has it from the
        // filler's model alone.
        if (model->openFiller) {
            if (ps_add_word(m_decoder->decoder.get(), model->openFiller, model->openFillerSounds, FALSE) < 0)
                throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its filler's sounds."));
            m_decoder->openFiller = model->openFiller;
        }
        m_decoder->useLanguageModel(modelPath(options.modelFolder, *model, model->language), model->filler, model->openFiller);
        m_decoder->filler = model->filler;
    }
}

SpeechRecognizer::~SpeechRecognizer() = default;

std::vector<RecognizedWord> SpeechRecognizer::recognize(std::span<const int16_t> samples,
                                                        const std::stop_token& stopToken)
{
    Decoder& d = *m_decoder;
    d.decode(samples, stopToken, d.initialMean);
    std::vector<RecognizedWord> words = d.words();
    if (!d.filler.isEmpty()) {
        try {
            d.checkFillers(words, samples, stopToken);
        } catch (...) {
            ps_set_search(d.decoder.get(), "words");
            throw;
        }
    }
    return words;
}

} // namespace olvo
