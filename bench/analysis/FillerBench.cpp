// How well the recogniser hears spoken fillers: a table of sentences spoken
// by two of Festival's voices (the HTS voice and the default diphone voice),
// with "um" at the start, in the middle and at the end, with and without a
// pause around it, a few with "uh" and "hmm", and fluent sentences with none.
// For each sentence and voice it prints the fillers said, those found and
// the false fillers (fillers heard beyond those said); then, per filler
// word, the recall and the false fillers per 100 words spoken.
//
// Then it hears more fluent sentences in both voices, and the read speech
// of pocketsphinx-testdata (LibriVox clips, a real voice with no fillers),
// and counts the fillers heard in them.
//
//   olvo-bench-fillers [--verbose]   (--verbose also prints what was heard)
#include "analysis/FestivalSentences.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>

namespace {

using namespace olvo;
using namespace olvo::bench;

// Sentences as Festival is given them: commas make its pauses.
const char* const sentences[] = {
    // "um" at the start.
    "Um I think we should leave now.",
    "Um, I think we should leave now.",
    "Um then you let the dough rest.",
    "Um, then you let the dough rest.",
    // In the middle.
    "So um today we are going to bake bread.",
    "So, um, today we are going to bake bread.",
    "The results were um quite good this year.",
    "The results were, um, quite good this year.",
    "Then you let the dough rest for um an hour.",
    "Then you let the dough rest for, um, an hour.",
    "And we um we need a little more time.",
    "She told me that the meeting was um moved to Friday.",
    // At the end.
    "I will call you back later um.",
    "I will call you back later, um.",
    "We could paint the kitchen blue or um.",
    // More than one.
    "So um today we are going to bake bread. Um then you let the dough rest.",
    "Um so um what do we do next?",
    // The other fillers.
    "So uh today we are going to bake bread.",
    "So, uh, today we are going to bake bread.",
    "The results were, uh, quite good this year.",
    "Hmm, I think we should leave now.",
    "The results were, hmm, quite good this year.",
    "So hmm today we are going to bake bread.",
    // Fluent speech, with words that sound a little like a filler.
    "The quick brown fox jumped over the lazy dog.",
    "Please open the window before noon.",
    "We will meet at the station tomorrow morning.",
    "The weather was cold and the road was long.",
    "She read the letter twice before she put it away.",
    "Turn left at the bridge and follow the river.",
    "The children played in the garden until dark.",
    "He bought bread and milk on the way home.",
    "I am sure that some of them came home with him.",
    "A man and a woman sat on a bench in the sun.",
    "Come and see the album from the summer.",
    "I'm at home and I'm a little tired of them.",
    "An umbrella and a hat are on the hook by the door.",
    "Tom and Sam ran up the hill and came down again.",
};

// Sentences kept out of the tuning of the recogniser's filler check, to
// show whether it holds beyond the sentences it was tuned on.
const char* const heldBack[] = {
    "Um, where did I put the keys?",
    "We should, um, ask her first.",
    "It costs about ten dollars, um.",
    "The train leaves at nine um and arrives at noon.",
    "My mother made some jam for the summer fair.",
    "Put the lamp on the table in the hall.",
};

// More fluent speech, as people speak in their videos, with words that
// sound a little like a filler ("mom", "calm", "Tom", "on", "from"): false
// fillers are rare, and a small table says little of how rare.
const char* const moreFluent[] = {
    "Hey everyone, welcome back to my channel.",
    "Today I want to show you my morning routine.",
    "Don't forget to like and subscribe for more videos.",
    "This recipe only takes about twenty minutes from start to finish.",
    "First we chop the onions and the garlic.",
    "Then we add some olive oil to the pan.",
    "My mom always made this on Sunday afternoons.",
    "The palm trees on the beach were swaying in the wind.",
    "Tom and his brother went to the concert on Monday.",
    "We watched the fireworks from the roof of the hotel.",
    "Keep calm and carry on with the plan.",
    "I bought a new camera for my trip to Rome.",
    "The album comes out next month on every platform.",
    "Come on, let's go to the park before it rains.",
    "I am going to test this product for a whole week.",
    "Let me know in the comments what you think.",
    "The bomb squad arrived at the airport an hour later.",
    "Some of my friends are coming over tonight.",
    "She hummed a song while she was painting the room.",
    "We drove home along the coast in the evening.",
    "The museum opens at ten in the morning.",
    "On the other hand, the cheaper model works just as well.",
    "I'm not sure if this is the right answer.",
    "Add a pinch of salt and stir it all together.",
    "He won the game in the final minute.",
    "The summer holidays are almost over.",
    "An hour of exercise a day keeps me happy.",
    "I moved to a small apartment in the city.",
    "The team came back from behind and won the match.",
    "Thank you so much for watching, see you next time.",
    "Our plane landed in Amsterdam just after midnight.",
    "This lamp gives a warm and calm light.",
    "I have been working on this project for a month.",
    "Some people prefer tea, and some prefer coffee.",
    "The dog ran across the garden and jumped over the fence.",
    "My grandmother grew tomatoes and beans in her garden.",
    "We need more time to finish the final edit.",
    "Put the camera on the tripod and press record.",
    "The sun came up over the hills at dawn.",
    "He made a mistake, but he fixed it quickly.",
};

const QStringList fillerWords = {QStringLiteral("um"), QStringLiteral("uh"), QStringLiteral("hmm")};

struct Count {
    int said = 0;
    int found = 0;
};

struct Totals {
    std::map<QString, Count> fillers;
    int falseFillers = 0;
    int words = 0;        // spoken words that are no fillers
    int fluentFalse = 0;  // false fillers in the sentences without one
    int fluentWords = 0;
    double seconds = 0;   // of sound heard
    double cpu = 0;
};

void printTotals(const char* name, const Totals& totals)
{
    std::printf("%-8s", name);
    for (const QString& filler : fillerWords) {
        const Count& count = totals.fillers.count(filler) ? totals.fillers.at(filler) : Count{};
        if (count.said > 0)
            std::printf("  %s recall %5.1f %% (%d/%d)", qPrintable(filler), 100.0 * count.found / count.said, count.found,
                        count.said);
    }
    std::printf("  false fillers %d in %d words: %.2f per 100 words (fluent sentences alone: %d in %d, %.2f)\n",
                totals.falseFillers, totals.words, 100.0 * totals.falseFillers / std::max(1, totals.words),
                totals.fluentFalse, totals.fluentWords, 100.0 * totals.fluentFalse / std::max(1, totals.fluentWords));
}

// Hears each sentence of the table in the voice, printing a row for each,
// and adds up the fillers found and the false ones.
Totals hear(SpeechRecognizer& recognizer, const QString& folder, const Voice& voice,
            std::span<const char* const> table, bool verbose)
{
    Totals totals;
    for (const char* sentence : table) {
        const QStringList said = wordsOf(QString::fromLatin1(sentence));
        const std::vector<int16_t> samples = spokenSentence(folder, voice, QString::fromLatin1(sentence), 0.5);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<RecognizedWord> words = recognizer.recognize(samples);
        totals.cpu += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totals.seconds += double(samples.size()) / SpeechRecognizer::sampleRate;
        QStringList heard;
        for (const RecognizedWord& word : words)
            heard << word.text;

        int saidFillers = 0;
        int found = 0;
        int heardFillers = 0;
        for (const QString& filler : fillerWords) {
            const auto s = int(said.count(filler));
            const auto h = int(heard.count(filler));
            saidFillers += s;
            heardFillers += h;
            found += std::min(s, h);
            totals.fillers[filler].said += s;
            totals.fillers[filler].found += std::min(s, h);
        }
        const int falseFillers = heardFillers - found;
        const int plainWords = int(said.size()) - saidFillers;
        totals.falseFillers += falseFillers;
        totals.words += plainWords;
        if (saidFillers == 0) {
            totals.fluentFalse += falseFillers;
            totals.fluentWords += plainWords;
        }
        std::printf("%-8s %-72s %4d %5d %5d\n", voice.name, sentence, saidFillers, found, falseFillers);
        if (verbose)
            std::printf("%-8s   heard: %s\n", "", qPrintable(heard.join(QLatin1Char(' '))));
    }
    return totals;
}

void add(Totals& all, const Totals& totals)
{
    for (const auto& [filler, count] : totals.fillers) {
        all.fillers[filler].said += count.said;
        all.fillers[filler].found += count.found;
    }
    all.falseFillers += totals.falseFillers;
    all.words += totals.words;
    all.fluentFalse += totals.fluentFalse;
    all.fluentWords += totals.fluentWords;
    all.seconds += totals.seconds;
    all.cpu += totals.cpu;
}

} // namespace

const char* const readSpeech = "/usr/share/pocketsphinx/test/data/librivox";

// The LibriVox clips and their words, from the test data's transcription.
std::vector<std::pair<QString, QStringList>> readClips()
{
    std::vector<std::pair<QString, QStringList>> clips;
    QFile file(QString::fromLatin1(readSpeech) + QStringLiteral("/transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return clips;
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    for (const QByteArray& text : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text).trimmed());
        if (match.hasMatch())
            clips.emplace_back(QString::fromLatin1(readSpeech) + QLatin1Char('/') + match.captured(2) + QStringLiteral(".wav"),
                               match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return clips;
}

// Hears the read speech and adds up its words and the fillers heard in it.
void hearReadSpeech(SpeechRecognizer& recognizer, bool verbose)
{
    int words = 0;
    int fillers = 0;
    for (const auto& [path, said] : readClips()) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-ar", "16000", "-ac", "1", "-f",
                                                 "s16le", "-"});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            std::exit(1);
        const QByteArray bytes = ffmpeg.readAllStandardOutput();
        std::vector<int16_t> samples(size_t(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        QStringList heard;
        for (const RecognizedWord& word : recognizer.recognize(samples))
            heard << word.text;
        int found = 0;
        for (const QString& filler : fillerWords)
            found += int(heard.count(filler));
        words += int(said.size());
        fillers += found;
        if (verbose)
            std::printf("read     %-72s %5d\n           heard: %s\n", qPrintable(said.join(QLatin1Char(' ')).left(72)), found,
                        qPrintable(heard.join(QLatin1Char(' '))));
    }
    if (words == 0)
        std::printf("read speech: none (pocketsphinx-testdata is not installed)\n");
    else
        std::printf("read speech (LibriVox): %d fillers heard in %d words (%.2f per 100 words)\n", fillers, words,
                    100.0 * fillers / words);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
    const QString folder = QDir::tempPath() + QStringLiteral("/olvo-bench-fillers");
    QDir().mkpath(folder);

    SpeechRecognizer recognizer({});
    Totals all;
    Totals allHeldBack;
    std::printf("%-8s %-72s %4s %5s %5s\n", "voice", "sentence", "said", "found", "false");
    for (const Voice& voice : festivalVoices) {
        const Totals totals = hear(recognizer, folder, voice, sentences, verbose);
        printTotals(voice.name, totals);
        add(all, totals);
    }
    printTotals("all", all);
    std::printf("\nheld back (not used in tuning):\n");
    for (const Voice& voice : festivalVoices)
        add(allHeldBack, hear(recognizer, folder, voice, heldBack, verbose));
    printTotals("held", allHeldBack);
    add(all, allHeldBack);
    std::printf("\nmore fluent speech:\n");
    Totals more;
    for (const Voice& voice : festivalVoices) {
        const Totals totals = hear(recognizer, folder, voice, moreFluent, verbose);
        printTotals(voice.name, totals);
        add(more, totals);
    }
    printTotals("more", more);
    add(all, more);
    std::printf("\n");
    hearReadSpeech(recognizer, verbose);
    std::printf("recognition: %.1f s of sound in %.1f s (real-time factor %.2f)\n", all.seconds, all.cpu,
                all.seconds / std::max(1e-9, all.cpu));
    return 0;
}
