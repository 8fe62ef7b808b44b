#include "platform/speech/SpeechRecognizer.h"

#include "platform/speech/SpeechError.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <string>

namespace olvo {

namespace {

const char* const debianModels = "/usr/share/pocketsphinx/model";

struct LanguageModel {
    const char* locale;
    const char* folder;     // inside the model folder
    const char* acoustic;   // inside `folder`
    const char* language;   // inside `folder`
    const char* dictionary; // inside `folder`
    // The hesitation sounds the dictionary spells, which the language model
    // all but never lets win.
    std::array<const char*, 3> fillers;
};

// The languages with a model on this computer.
constexpr LanguageModel models[] = {
    {"en-US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict", {"um", "uh", "hmm"}},
};

// A filler spotted in the sound counts when its score (how much likelier
// the filler's sounds are than any other sounds there, in the decoder's
// logarithm of base 1.0001) is at least this. Spoken fillers score above
// -1,120, sounds of ordinary words that resemble them below -1,300.
constexpr int32 fillerScore = -1250;
// How much of a word a filler must cover to take its place.
constexpr double replacedShare = 0.5;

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
    // The search of the language model or grammar, and one keyword search
    // per filler word (none with a grammar), by name.
    std::string mainSearch;
    std::vector<std::pair<std::string, QString>> fillerSearches;

    // Runs one utterance through the active search.
    void decode(std::span<const int16_t> samples, const std::stop_token& stopToken);
    // The active search's words, "(2)" dropped.
    std::vector<RecognizedWord> words(bool spotted) const;
};

void SpeechRecognizer::Decoder::decode(std::span<const int16_t> samples, const std::stop_token& stopToken)
{
    ps_decoder_t* ps = decoder.get();
    // The decoder numbers its frames on from one utterance to the next, and
    // its running normalisation keeps the mean it measured in the sound
    // before: a new stream numbers from this utterance's first sample, and
    // the mean goes back to the model's own, so the utterance is heard as if
    // alone.
    if (ps_start_stream(ps) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser cannot start again."));
    cmn_live_set(ps_get_feat(ps)->cmn_struct, initialMean.data());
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

std::vector<RecognizedWord> SpeechRecognizer::Decoder::words(bool spotted) const
{
    ps_decoder_t* ps = decoder.get();
    const int framesPerSecond = cmd_ln_int32_r(config.get(), "-frate");
    std::vector<RecognizedWord> found;
    for (ps_seg_t* segment = ps_seg_iter(ps); segment; segment = ps_seg_next(segment)) {
        const char* word = ps_seg_word(segment);
        if (!isWord(word))
            continue;
        if (spotted) {
            int32 acoustic = 0;
            int32 language = 0;
            int32 backoff = 0;
            if (ps_seg_prob(segment, &acoustic, &language, &backoff) < fillerScore)
                continue;
        }
        int first = 0;
        int last = 0;
        ps_seg_frames(segment, &first, &last);
        // The last frame belongs to the word: it ends where the next begins.
        found.push_back({withoutPronunciation(word).trimmed(), double(first) / framesPerSecond,
                         double(last + 1) / framesPerSecond});
    }
    return found;
}

namespace {

// The words with the fillers in them: a filler takes the place of the words
// it mostly covers (the language model heard "um" as "am" or "and").
std::vector<RecognizedWord> withFillers(std::vector<RecognizedWord> words, std::vector<RecognizedWord> fillers)
{
    std::sort(fillers.begin(), fillers.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    double taken = -1;
    for (const RecognizedWord& filler : fillers) {
        if (filler.start < taken)
            continue; // overlaps a filler already placed
        taken = filler.end;
        std::erase_if(words, [&](const RecognizedWord& word) {
            const double covered = std::min(word.end, filler.end) - std::max(word.start, filler.start);
            return covered > replacedShare * (word.end - word.start);
        });
        words.push_back(filler);
    }
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return words;
}

} // namespace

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
    const QByteArray language = options.grammarPath.isEmpty()
        ? QFile::encodeName(modelPath(options.modelFolder, *model, model->language))
        : QFile::encodeName(options.grammarPath);
    const char* searchKind = options.grammarPath.isEmpty() ? "-lm" : "-jsgf";

    // Spotted fillers are all reported (their scores are judged here).
    m_decoder->config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), searchKind,
                                        language.constData(), "-dict", dictionary.constData(), "-remove_silence",
                                        "no", "-kws_threshold", "1e-30", "-logfn", "/dev/null", nullptr));
    if (!m_decoder->config)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its settings."));
    m_decoder->decoder.reset(ps_init(m_decoder->config.get()));
    if (!m_decoder->decoder)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser refused its model."));
    cmn_t* normalisation = ps_get_feat(m_decoder->decoder.get())->cmn_struct;
    m_decoder->initialMean.resize(size_t(normalisation->veclen));
    cmn_live_get(normalisation, m_decoder->initialMean.data());

    // With the language model, a second pass over the same sound listens
    // for each filler alone.
    m_decoder->mainSearch = ps_get_search(m_decoder->decoder.get());
    if (options.grammarPath.isEmpty()) {
        for (const char* filler : model->fillers) {
            const std::string name = std::string("filler-") + filler;
            if (ps_set_keyphrase(m_decoder->decoder.get(), name.c_str(), filler) == 0)
                m_decoder->fillerSearches.emplace_back(name, QString::fromLatin1(filler));
        }
    }
}

SpeechRecognizer::~SpeechRecognizer() = default;

std::vector<RecognizedWord> SpeechRecognizer::recognize(std::span<const int16_t> samples,
                                                        const std::stop_token& stopToken)
{
    Decoder& d = *m_decoder;
    d.decode(samples, stopToken);
    std::vector<RecognizedWord> words = d.words(false);
    if (d.fillerSearches.empty() || words.empty())
        return words;
    std::vector<RecognizedWord> fillers;
    for (const auto& [search, filler] : d.fillerSearches) {
        if (ps_set_search(d.decoder.get(), search.c_str()) < 0)
            continue;
        try {
            d.decode(samples, stopToken);
        } catch (...) {
            ps_set_search(d.decoder.get(), d.mainSearch.c_str());
            throw;
        }
        for (RecognizedWord& spotted : d.words(true)) {
            spotted.text = filler;
            fillers.push_back(std::move(spotted));
        }
    }
    if (ps_set_search(d.decoder.get(), d.mainSearch.c_str()) < 0)
        throw SpeechError(SpeechError::Kind::failed, QStringLiteral("The speech recogniser lost its language model."));
    words = withFillers(std::move(words), std::move(fillers));
    return words;
}

} // namespace olvo
