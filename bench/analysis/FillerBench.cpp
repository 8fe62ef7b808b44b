// How well the recogniser hears spoken fillers: a table of sentences spoken
// by two of Festival's voices (the HTS voice and the default diphone voice),
// with "um" at the start, in the middle and at the end, with and without a
// pause around it, a few with "uh" and "hmm", and fluent sentences with none.
// For each sentence and voice it prints the fillers said, those found and
// the false fillers (fillers heard beyond those said); then, per filler
// word, the recall and the false fillers per 100 words spoken.
//
//   olvo-bench-fillers [--verbose]   (--verbose also prints what was heard)
#include "platform/speech/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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

struct Voice {
    const char* name;
    const char* festival;
};

constexpr Voice voices[] = {
    {"slt-hts", "(voice_cmu_us_slt_arctic_hts)"},
    {"kal", "(voice_kal_diphone)"},
};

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

const QStringList fillerWords = {QStringLiteral("um"), QStringLiteral("uh"), QStringLiteral("hmm")};

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "filler_bench: %s failed: %s\n", qPrintable(program), process.readAll().constData());
        std::exit(1);
    }
}

// The sentence spoken by the voice, with half a second of silence on both
// sides, as the recogniser's samples (made once, kept in the folder).
std::vector<int16_t> spoken(const QString& folder, const Voice& voice, const QString& sentence)
{
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(voice.festival) + '\n' + sentence.toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString raw = folder + QStringLiteral("/%1.raw").arg(key);
    if (!QFile::exists(raw)) {
        const QString text = folder + QStringLiteral("/%1.txt").arg(key);
        const QString wav = folder + QStringLiteral("/%1.wav").arg(key);
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(sentence.toUtf8() + '\n') < 0)
            std::exit(1);
        file.close();
        run(QStringLiteral("text2wave"), {"-eval", QString::fromLatin1(voice.festival), text, "-o", wav});
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", wav, "-af",
                                       "adelay=500:all=1,apad=pad_dur=0.5", "-ar", "16000", "-ac", "1", "-f", "s16le",
                                       raw + ".part"});
        QFile::remove(text);
        QFile::remove(wav);
        QFile::rename(raw + ".part", raw);
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

QStringList wordsOf(const QString& sentence)
{
    QString text = sentence.toLower();
    text.remove(QRegularExpression(QStringLiteral("[^a-z' ]")));
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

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
        const std::vector<int16_t> samples = spoken(folder, voice, QString::fromLatin1(sentence));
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
    for (const Voice& voice : voices) {
        const Totals totals = hear(recognizer, folder, voice, sentences, verbose);
        printTotals(voice.name, totals);
        add(all, totals);
    }
    printTotals("all", all);
    std::printf("\nheld back (not used in tuning):\n");
    for (const Voice& voice : voices)
        add(allHeldBack, hear(recognizer, folder, voice, heldBack, verbose));
    printTotals("held", allHeldBack);
    add(all, allHeldBack);
    std::printf("recognition: %.1f s of sound in %.1f s (real-time factor %.2f)\n", all.seconds, all.cpu,
                all.seconds / std::max(1e-9, all.cpu));
    return 0;
}
