// Words heard over music, and words lost under it: a table of small songs of
// several kinds made here (plucked chords with drums, a sung vowel melody
// with vibrato, a staccato melody, dance music, a piano, "la la" singing
// with drums, a rock riff), each heard alone, and with sentences of
// Festival's two voices over it, the music 10 dB under the voice and as loud
// as it. Whispered sentences (the voice's sound with its pitch taken out:
// its spectral envelope driven by noise) are heard alone and over a quiet
// song. Speech also comes between stretches of songs alone, as in an edit
// that cuts from talk to music and back, with the song cut away under the
// voice or going on under it. Every sound goes the way a transcription
// takes it: the speech gate first, then the recogniser on each stretch of
// speech.
//
// For each row it prints the seconds the gate passed, the words said, the
// said words heard, and the words heard that were never said (over music
// alone: every word is made up), with the fillers and retakes AI trim would
// propose over music alone; then the totals: made-up words per 10 minutes of
// music alone, and the share of the words said heard over music. Beside
// music alone, a word heard more than 0.3 s outside the speech is made up;
// those rows also give the seconds of music alone the gate passed.
//
//   olvo-bench-speech-music [--verbose] [--threads N] [--write-sounds]
//   (3 threads unless told; --write-sounds also keeps each row's sound in
//   the bench's temporary folder as 16 kHz mono 16-bit raw samples)
#include "analysis/AutoTrimmer.h"
#include "analysis/FestivalSentences.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SyntheticSounds.h"
#include "platform/speech/VoiceActivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace olvo;
using namespace olvo::test;
using namespace olvo::bench;

constexpr int rate = SpeechRecognizer::sampleRate;
static_assert(rate == soundRate);

// ---- Speech ---------------------------------------------------------------

const char* const sentences[] = {
    "Hey everyone, welcome back to my channel.",
    "Today I want to show you my morning routine.",
    "This recipe only takes about twenty minutes from start to finish.",
    "First we chop the onions and the garlic.",
    "We watched the fireworks from the roof of the hotel.",
    "I bought a new camera for my trip to Rome.",
    "Let me know in the comments what you think.",
    "She read the letter twice before she put it away.",
    "Turn left at the bridge and follow the river.",
    "The children played in the garden until dark.",
    "He bought bread and milk on the way home.",
    "Our plane landed in Amsterdam just after midnight.",
    "Put the camera on the tripod and press record.",
    "The sun came up over the hills at dawn.",
    "Thank you so much for watching, see you next time.",
    "We will meet at the station tomorrow morning.",
};

Sound toSound(const std::vector<int16_t>& samples)
{
    Sound sound(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        sound[i] = float(samples[i] / 32768.0);
    return sound;
}

// ---- The table ------------------------------------------------------------

struct Case {
    QString group; // "music", "-10 dB", "0 dB", "whisper", "speech", "beside"
    QString name;
    Sound sound;
    QStringList said;
    // Where the speech lies (seconds), when the sound also has music alone:
    // a word more than `slack` outside all of them is made up, and only the
    // words inside them count as heard.
    std::vector<std::pair<double, double>> spoken;
};

constexpr double slack = 0.3;

struct Outcome {
    double seconds = 0;
    double passed = 0; // seconds the gate let through
    int said = 0;
    int heard = 0; // said words heard
    int madeUp = 0;
    int fillers = 0;
    int retakes = 0;
    double alone = 0; // seconds of music alone beside speech
    double passedAlone = 0; // of which the gate let through
    QString words;
};

Outcome hear(SpeechRecognizer& recognizer, const Case& c)
{
    std::vector<int16_t> samples(c.sound.size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::clamp(double(c.sound[i]) * 32768, -32768.0, 32767.0));
    VoiceActivity activity;
    activity.add(samples);
    Outcome outcome;
    outcome.seconds = double(samples.size()) / rate;
    QList<TranscriptWord> words;
    constexpr int64_t chunk = 50 * int64_t(rate);
    for (const VoiceActivity::Region& region : activity.speech()) {
        outcome.passed += double(region.end - region.first) / rate;
        for (int64_t first = region.first; first < region.end; first += chunk) {
            const int64_t count = std::min(chunk, region.end - first);
            const double offset = double(first) / rate;
            for (const RecognizedWord& word : recognizer.recognize(std::span(samples).subspan(size_t(first), size_t(count))))
                words.append({word.text, offset + word.start, offset + word.end});
        }
    }
    const auto inSpeech = [&](double start, double end) {
        return c.spoken.empty() || std::any_of(c.spoken.begin(), c.spoken.end(), [&](const auto& span) {
                   return start >= span.first - slack && end <= span.second + slack;
               });
    };
    QStringList heard;
    QStringList all;
    for (const TranscriptWord& word : words) {
        all << (inSpeech(word.start, word.end) ? word.text : QStringLiteral("[%1@%2]").arg(word.text).arg(word.start, 0, 'f', 1));
        if (inSpeech(word.start, word.end))
            heard << word.text;
        else
            ++outcome.madeUp;
    }
    if (!c.spoken.empty()) {
        // The seconds of music alone, and those of them the gate passed.
        double last = 0;
        for (const auto& span : c.spoken) {
            outcome.alone += std::max(0.0, span.first - slack - last);
            last = span.second + slack;
        }
        outcome.alone += std::max(0.0, outcome.seconds - last);
        for (const VoiceActivity::Region& region : activity.speech()) {
            double from = double(region.first) / rate;
            const double to = double(region.end) / rate;
            for (const auto& span : c.spoken) {
                outcome.passedAlone += std::max(0.0, std::min(to, span.first - slack) - from);
                from = std::max(from, span.second + slack);
            }
            outcome.passedAlone += std::max(0.0, to - from);
        }
    }
    outcome.words = all.join(QLatin1Char(' '));
    outcome.said = int(c.said.size());
    std::map<QString, int> left;
    for (const QString& word : c.said)
        ++left[word];
    for (const QString& word : heard) {
        if (left[word] > 0) {
            --left[word];
            ++outcome.heard;
        } else if (c.spoken.empty()) {
            ++outcome.madeUp;
        }
    }
    outcome.fillers = int(AutoTrimmer::fillers(words, TranscriptLanguage::english).size());
    outcome.retakes = int(AutoTrimmer::retakes(words, TranscriptLanguage::english).size());
    return outcome;
}

// Sentences one after another, 0.4 s apart, with `lead` seconds before and
// after.
Sound passage(const std::vector<Sound>& parts, double lead)
{
    Sound out(size_t(lead * rate), 0);
    for (const Sound& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        out.insert(out.end(), size_t(0.4 * rate), 0);
    }
    out.insert(out.end(), size_t(lead * rate), 0);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool verbose = false;
    bool writeSounds = false;
    int threads = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--write-sounds") == 0)
            writeSounds = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/olvo-bench-speech-music");
    QDir().mkpath(folder);

    constexpr double musicSeconds = 40;
    constexpr double speechLevel = 0.08; // RMS of the spoken passages
    std::vector<Case> cases;
    std::mt19937 random(5);
    std::vector<Sound> music;
    for (const Song& song : songs())
        music.push_back(scaled(song.make(musicSeconds, random), speechLevel));
    for (size_t s = 0; s < music.size(); ++s)
        cases.push_back({QStringLiteral("music"), QString::fromLatin1(songs()[s].name), music[s], {}, {}});
    // Three sentences over each song, in one voice and then the other.
    const auto sentencesFor = [&](size_t s, size_t k) {
        std::vector<Sound> parts;
        QStringList said;
        const Voice& voice = festivalVoices[(s + k) % 2];
        for (size_t n = 0; n < 3; ++n) {
            const QString sentence = QString::fromLatin1(sentences[(3 * s + n + 5 * k) % std::size(sentences)]);
            parts.push_back(toSound(spokenSentence(folder, voice, sentence, 0)));
            said << wordsOf(sentence);
        }
        return std::make_pair(scaled(passage(parts, 1), speechLevel), said);
    };
    for (size_t s = 0; s < music.size(); ++s) {
        for (const double db : {-10.0, 0.0}) {
            const auto [speech, said] = sentencesFor(s, db < 0 ? 0 : 1);
            cases.push_back({QStringLiteral("%1 dB").arg(db), QString::fromLatin1(songs()[s].name), mixed(speech, music[s], db),
                             said, {}});
        }
    }
    // Speech alone, and whispered: alone and over the quietest kind of song
    // (the piano, 20 dB under).
    for (size_t k = 0; k < 2; ++k) {
        const auto [speech, said] = sentencesFor(k + 2, k);
        cases.push_back({QStringLiteral("speech"), QStringLiteral("alone, %1").arg(QString::fromLatin1(festivalVoices[k % 2].name)),
                         speech, said, {}});
        const Sound whisper = scaled(whispered(speech, random), speechLevel);
        cases.push_back({QStringLiteral("whisper"), QStringLiteral("alone, %1").arg(QString::fromLatin1(festivalVoices[k % 2].name)),
                         whisper, said, {}});
        cases.push_back({QStringLiteral("whisper"), QStringLiteral("piano 20 dB under, %1").arg(QString::fromLatin1(festivalVoices[k % 2].name)),
                         mixed(whisper, music[4], -20), said, {}});
    }

    // Speech beside music alone, as in an edit that cuts from talk to a song
    // and back: three passages of two sentences with 8 s of song before,
    // between and after them; the song cut away under the speech, or going
    // on under it 10 dB under the voice.
    for (const size_t s : {size_t(0), size_t(1), size_t(3), size_t(6)}) {
        constexpr double songSeconds = 8;
        std::vector<Sound> passages;
        QStringList said;
        for (size_t p = 0; p < 3; ++p) {
            std::vector<Sound> parts;
            for (size_t n = 0; n < 2; ++n) {
                const QString sentence = QString::fromLatin1(sentences[(2 * p + n + 3 * s) % std::size(sentences)]);
                parts.push_back(toSound(spokenSentence(folder, festivalVoices[(s + p) % 2], sentence, 0)));
                said << wordsOf(sentence);
            }
            passages.push_back(scaled(passage(parts, 0.2), speechLevel));
        }
        double total = 4 * songSeconds;
        for (const Sound& p : passages)
            total += double(p.size()) / rate;
        const Sound song = songs()[s].make(total + 1, random);
        for (const bool under : {false, true}) {
            Case c{QStringLiteral("beside"), QStringLiteral("%1, %2").arg(QString::fromLatin1(songs()[s].name),
                                                                              under ? QStringLiteral("on under the voice")
                                                                                    : QStringLiteral("cut away")),
                   {}, said, {}};
            const Sound loud = scaled(song, under ? speechLevel * std::pow(10.0, -0.5) : speechLevel);
            const auto addSong = [&] {
                const size_t at = c.sound.size();
                c.sound.insert(c.sound.end(), loud.begin() + ptrdiff_t(at), loud.begin() + ptrdiff_t(at + size_t(songSeconds * rate)));
            };
            for (const Sound& p : passages) {
                addSong();
                const size_t at = c.sound.size();
                const auto audible = [](float v) { return std::abs(v) > 0.003F; };
                const auto first = std::find_if(p.begin(), p.end(), audible) - p.begin();
                const auto last = p.rend() - std::find_if(p.rbegin(), p.rend(), audible);
                c.spoken.emplace_back(double(at + size_t(first)) / rate, double(at + size_t(last)) / rate);
                for (size_t i = 0; i < p.size(); ++i)
                    c.sound.push_back(p[i] + (under ? loud[at + i] : 0.0F));
            }
            addSong();
            cases.push_back(std::move(c));
        }
    }

    for (size_t i = 0; writeSounds && i < cases.size(); ++i) {
        QFile file(folder + QStringLiteral("/row-%1.raw").arg(i, 2, 10, QLatin1Char('0')));
        std::vector<int16_t> samples(cases[i].sound.size());
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = int16_t(std::clamp(double(cases[i].sound[k]) * 32768, -32768.0, 32767.0));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2)) < 0)
            std::exit(1);
    }
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    // The recognisers start one at a time: PocketSphinx swaps its log file
    // for the whole process as each starts, and two at once can hang.
    std::mutex starting;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::unique_lock lock(starting);
            SpeechRecognizer recognizer({});
            lock.unlock();
            for (size_t i = next++; i < cases.size(); i = next++)
                outcomes[i] = hear(recognizer, cases[i]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%-8s %-36s %6s %6s %5s %5s %6s %7s %7s\n", "case", "sound", "secs", "gated", "said", "heard", "madeup",
                "fillers", "retakes");
    std::map<QString, Outcome> totals;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Outcome& o = outcomes[i];
        std::printf("%-8s %-36s %6.1f %6.1f %5d %5d %6d %7d %7d\n", qPrintable(cases[i].group), qPrintable(cases[i].name),
                    o.seconds, o.passed, o.said, o.heard, o.madeUp, o.fillers, o.retakes);
        if (verbose)
            std::printf("           heard: %s\n", qPrintable(o.words));
        Outcome& total = totals[cases[i].group];
        total.seconds += o.seconds;
        total.passed += o.passed;
        total.said += o.said;
        total.heard += o.heard;
        total.madeUp += o.madeUp;
        total.fillers += o.fillers;
        total.retakes += o.retakes;
        total.alone += o.alone;
        total.passedAlone += o.passedAlone;
    }
    std::printf("\n");
    for (const auto& [group, t] : totals) {
        if (group == QLatin1String("music"))
            std::printf("%-8s %5.0f s, gate passed %5.1f s (%4.1f %%): %d made-up words (%.1f per 10 min), AI trim: %d "
                        "fillers, %d retakes\n",
                        qPrintable(group), t.seconds, t.passed, 100 * t.passed / t.seconds, t.madeUp,
                        600 * t.madeUp / t.seconds, t.fillers, t.retakes);
        else if (group == QLatin1String("beside"))
            std::printf("%-8s %5.0f s (%.0f s music alone, gate passed %.1f s of it): %d of %d words said heard (%.1f %%), "
                        "%d made up over music alone (%.1f per 10 min of it)\n",
                        qPrintable(group), t.seconds, t.alone, t.passedAlone, t.heard, t.said,
                        100.0 * t.heard / std::max(1, t.said), t.madeUp, 600 * t.madeUp / std::max(1.0, t.alone));
        else
            std::printf("%-8s %5.0f s: %d of %d words said heard (%.1f %%), %d made up\n", qPrintable(group), t.seconds,
                        t.heard, t.said, 100.0 * t.heard / std::max(1, t.said), t.madeUp);
    }
    std::printf("wall time %.0f s on %d threads\n", wall, threads);
    return 0;
}
