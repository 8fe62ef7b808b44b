#include "platform/speech/SpeechError.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechResampler.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/SharedResult.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace olvo {
namespace {

QStringList texts(const std::vector<RecognizedWord>& words)
{
    QStringList result;
    for (const RecognizedWord& word : words)
        result << word.text;
    return result;
}

// What a recogniser of its own, with the language model, hears in the
// samples. It is the same in every test process of a build, so it is
// recognised once and shared by the cases that compare with it; a case
// whose point is that hearing recognises anyway (`anew`), and shares it.
std::vector<RecognizedWord> heardAlone(const std::vector<int16_t>& samples, bool anew = false)
{
    const QByteArray sound(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(int16_t)));
    const test::SharedResult shared(QStringLiteral("speech-heard-alone"),
                                    QCryptographicHash::hash(sound, QCryptographicHash::Sha1).toHex());
    const auto recognize = [&]() -> std::optional<QByteArray> {
        QJsonArray words;
        for (const RecognizedWord& word : SpeechRecognizer({}).recognize(samples))
            words.append(QJsonArray{word.text, word.start, word.end});
        return QJsonDocument(words).toJson(QJsonDocument::Compact);
    };
    const std::optional<QByteArray> stored = anew ? shared.compute(recognize) : shared.get(recognize);
    std::vector<RecognizedWord> words;
    for (const QJsonValue& word : QJsonDocument::fromJson(stored.value_or(QByteArray())).array()) {
        const QJsonArray fields = word.toArray();
        words.push_back({fields.at(0).toString(), fields.at(1).toDouble(), fields.at(2).toDouble()});
    }
    return words;
}

TEST(SpeechRecognizerTest, OnlyUsEnglishHasAModelHere)
{
    EXPECT_TRUE(SpeechRecognizer::isAvailable(QStringLiteral("en-US")));
    for (const char* locale : {"it-IT", "es-ES", "fr-FR", "de-DE", "en", ""})
        EXPECT_FALSE(SpeechRecognizer::isAvailable(QString::fromLatin1(locale))) << locale;
    test::TempDir empty;
    EXPECT_FALSE(SpeechRecognizer::isAvailable(QStringLiteral("en-US"), empty.path()));
}

TEST(SpeechRecognizerTest, LanguagesWithoutAModelAreUnavailable)
{
    try {
        SpeechRecognizer recognizer({QStringLiteral("de-DE"), {}, {}});
        FAIL() << "a recogniser without a model";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::unavailable);
    }
    try {
        SpeechRecognizer recognizer({QStringLiteral("en-US"), QStringLiteral("/nonexistent/known.gram"), {}});
        FAIL() << "a recogniser with a missing grammar";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::failed);
    }
}

TEST(SpeechRecognizerTest, HearsASpokenSentence)
{
    const std::vector<int16_t> samples = test::spokenSamples(test::firstSentence, 0.5);
    ASSERT_FALSE(samples.empty());
    const std::vector<RecognizedWord> words = heardAlone(samples, true);
    EXPECT_EQ(texts(words).join(QLatin1Char(' ')).toStdString(), test::firstSentence.toStdString());
    // Nothing is heard during the leading silence, and the recogniser's own
    // silence markers are no words.
    ASSERT_FALSE(words.empty());
    EXPECT_GE(words.front().start, 0.4);
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_GE(words[i].start, words[i - 1].end - 1e-9) << i;
}

TEST(SpeechRecognizerTest, GrammarGivesTheTimesOfKnownWords)
{
    test::TempDir folder;
    const QString grammar = test::writeGrammar(folder.filePath("known.gram"), {test::secondSentence});
    // The sentence after 2 s of silence and after 0.5 s: with the
    // recogniser's silence detector on, words after the pause would come
    // out early.
    const std::vector<int16_t> late = test::spokenSamples(test::secondSentence, 2.0);
    const std::vector<int16_t> early = test::spokenSamples(test::secondSentence, 0.5);
    ASSERT_FALSE(late.empty());
    ASSERT_FALSE(early.empty());

    SpeechRecognizer recognizer({QStringLiteral("en-US"), grammar, {}});
    const std::vector<RecognizedWord> lateWords = recognizer.recognize(late);
    const std::vector<RecognizedWord> earlyWords = recognizer.recognize(early);
    ASSERT_EQ(texts(lateWords).join(QLatin1Char(' ')).toStdString(), test::secondSentence.toStdString());
    ASSERT_EQ(texts(earlyWords).join(QLatin1Char(' ')).toStdString(), test::secondSentence.toStdString());
    // The same speech 1.5 s later: every word 1.5 s later, to a few frames
    // (the recogniser places a boundary a little differently in another
    // context).
    for (size_t i = 0; i < lateWords.size(); ++i) {
        EXPECT_NEAR(lateWords[i].start - earlyWords[i].start, 1.5, 0.1) << lateWords[i].text.toStdString();
        EXPECT_NEAR(lateWords[i].end - earlyWords[i].end, 1.5, 0.1) << lateWords[i].text.toStdString();
    }
    // The voice's file has a little silence of its own before the first word.
    EXPECT_GE(earlyWords.front().start, 0.5 - 0.02);
    EXPECT_LE(earlyWords.front().start, 0.5 + 0.3);
    const double spoken = double(early.size()) / SpeechRecognizer::sampleRate;
    EXPECT_LT(earlyWords.back().end, spoken + 0.01);
}

TEST(SpeechRecognizerTest, SilenceHasNoWords)
{
    SpeechRecognizer recognizer({});
    const std::vector<int16_t> silence(SpeechRecognizer::sampleRate * 2, 0);
    EXPECT_TRUE(recognizer.recognize(silence).empty());
    EXPECT_TRUE(recognizer.recognize({}).empty());
}

// Captions and AI trim may each start a recogniser at the same moment:
// several starting and working at once all hear, and the process stays
// whole (under the sanitizers, a stream closed twice would be reported).
TEST(SpeechRecognizerTest, RecognisersStartedAtOnceAllHear)
{
    const std::vector<int16_t> silence(SpeechRecognizer::sampleRate / 2, 0);
    constexpr int count = 4;
    std::array<int, count> heard{};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&heard, &silence, i] {
            for (int round = 0; round < 2; ++round) {
                SpeechRecognizer recognizer({});
                heard[size_t(i)] += recognizer.recognize(silence).empty() ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(heard[size_t(i)], 2) << "recogniser " << i;
}

// Each utterance is heard as if it were the recogniser's first: what it
// measured in music before changes neither the words nor their times.
TEST(SpeechRecognizerTest, AnUtteranceAfterMusicIsHeardAsTheFirst)
{
    const std::vector<int16_t> sentence = test::spokenSamples(test::firstSentence, 0.5);
    const std::vector<int16_t> music = test::samplesOf(test::musicAndTones(3, 2));
    ASSERT_FALSE(sentence.empty());
    ASSERT_GT(music.size(), size_t(4 * SpeechRecognizer::sampleRate));
    const std::vector<RecognizedWord> first = heardAlone(sentence);
    ASSERT_FALSE(first.empty());

    SpeechRecognizer recognizer({});
    recognizer.recognize(music);
    const std::vector<RecognizedWord> after = recognizer.recognize(sentence);
    ASSERT_EQ(texts(after).join(QLatin1Char(' ')).toStdString(), texts(first).join(QLatin1Char(' ')).toStdString());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_DOUBLE_EQ(after[i].start, first[i].start) << i;
        EXPECT_DOUBLE_EQ(after[i].end, first[i].end) << i;
    }
}

TEST(SpeechRecognizerTest, AStopEndsTheUtteranceAndTheNextStillHears)
{
    const std::vector<int16_t> samples = test::spokenSamples(test::firstSentence, 0.5);
    ASSERT_FALSE(samples.empty());
    SpeechRecognizer recognizer({});
    std::stop_source stop;
    stop.request_stop();
    try {
        recognizer.recognize(samples, stop.get_token());
        ADD_FAILURE() << "not stopped";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::cancelled);
    }
    EXPECT_EQ(texts(recognizer.recognize(samples)).join(QLatin1Char(' ')).toStdString(),
              test::firstSentence.toStdString());
}

// Spoken "um"s at the start, in the middle and at the end of sentences,
// with and without a pause around them, in one of Festival's voices, and
// fluent sentences: at least 80 % of the "um"s are heard (one that trails
// off a sentence among them), and at most one filler per hundred words is
// heard where none was said. (The bench olvo-bench-fillers measures a
// larger table.) Each voice is a case of its own, heard in a process of its
// own: the two together took minutes of a busy machine.
void expectUmsHeardAndNoneInFluentSpeech(test::Voice voice)
{
    const QStringList sentences = {
        QStringLiteral("Um, I think we should leave now."),
        QStringLiteral("So um today we are going to bake bread."),
        QStringLiteral("The results were, um, quite good this year."),
        QStringLiteral("And we um we need a little more time."),
        QStringLiteral("We could paint the kitchen blue or um."),
        QStringLiteral("I will call you back later, um."),
        QStringLiteral("The quick brown fox jumped over the lazy dog."),
        QStringLiteral("He bought bread and milk on the way home."),
        QStringLiteral("I am sure that some of them came home with him."),
        QStringLiteral("Come and see the album from the summer."),
    };
    // Spoken in one run of Festival, not one for each sentence.
    for (const QString& path : test::spokenSentences(sentences, voice))
        ASSERT_FALSE(path.isEmpty());
    SpeechRecognizer recognizer({});
    int said = 0;
    int found = 0;
    int falseFillers = 0;
    int words = 0;
    std::string log; // what was heard, for a failure's message
    for (const QString& sentence : sentences) {
        QString text = sentence.toLower();
        text.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
        const QStringList spoken = text.split(QLatin1Char(' '));
        const std::vector<int16_t> samples = test::spokenSamples(sentence, 0.5, voice);
        ASSERT_FALSE(samples.empty());
        const QStringList heard = texts(recognizer.recognize(samples));
        const auto saidHere = int(spoken.count(QStringLiteral("um")));
        const auto heardHere = int(heard.count(QStringLiteral("um")));
        said += saidHere;
        found += std::min(saidHere, heardHere);
        falseFillers += std::max(0, heardHere - saidHere);
        words += int(spoken.size()) - saidHere;
        for (const char* other : {"uh", "hmm"})
            EXPECT_FALSE(heard.contains(QLatin1String(other))) << heard.join(' ').toStdString();
        log += heard.join(QLatin1Char(' ')).toStdString() + '\n';
    }
    testing::Test::RecordProperty("umsHeard", std::to_string(found) + " of " + std::to_string(said));
    testing::Test::RecordProperty("falseFillers", std::to_string(falseFillers) + " in " + std::to_string(words));
    EXPECT_GE(found, 0.8 * said) << found << " of " << said << " heard:\n" << log;
    EXPECT_LE(falseFillers * 100, words) << falseFillers << " in " << words << " words:\n" << log;
}

TEST(SpeechRecognizerTest, SpokenUmsAreHeardAndFluentSpeechHasNoneInTheHtsVoice)
{
    expectUmsHeardAndNoneInFluentSpeech(test::Voice::hts);
}

TEST(SpeechRecognizerTest, SpokenUmsAreHeardAndFluentSpeechHasNoneInTheDiphoneVoice)
{
    expectUmsHeardAndNoneInFluentSpeech(test::Voice::diphone);
}

TEST(SpeechResamplerTest, MixesDownTo16kMono)
{
    // One second of a 1 kHz tone at 48 kHz in stereo, the same on both sides.
    constexpr int rate = 48000;
    std::vector<float> stereo(size_t(rate) * 2);
    for (int i = 0; i < rate; ++i)
        stereo[size_t(i) * 2] = stereo[size_t(i) * 2 + 1] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
    SpeechResampler resampler(rate, 2);
    std::vector<int16_t> mono = resampler.convert(stereo.data(), rate / 2);
    const std::vector<int16_t> second = resampler.convert(stereo.data() + rate, rate / 2);
    mono.insert(mono.end(), second.begin(), second.end());
    const std::vector<int16_t> rest = resampler.finish();
    mono.insert(mono.end(), rest.begin(), rest.end());
    EXPECT_NEAR(double(mono.size()), 16000, 20);

    // Rising zero crossings over the middle give the frequency; the level is
    // the tone's, not halved by the mix down.
    int crossings = 0;
    int peak = 0;
    for (size_t i = 4000; i < 12000; ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0)
            ++crossings;
        peak = std::max(peak, std::abs(int(mono[i])));
    }
    EXPECT_NEAR(crossings, 500, 2);
    EXPECT_NEAR(peak, 0.5 * 32767, 0.05 * 32767);

    EXPECT_THROW(SpeechResampler(0, 2), std::runtime_error);
}

} // namespace
} // namespace olvo
