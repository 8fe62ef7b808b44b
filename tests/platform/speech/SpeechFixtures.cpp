/*
 * Makes the audio, video and grammar files that speech tests run on. Sentences are spoken by
 * Festival into a cache of WAV files, which the clip and sample helpers hand to cachedMedia with
 * ffmpeg arguments for delays, padding and conversion. Music and noise come from ffmpeg's own
 * generators instead. A failure in Festival or in a file step is recorded as a test failure and
 * comes back as an empty path or an empty vector, which the helpers built on speech pass on
 * without going further.
 */
#include "platform/speech/SpeechFixtures.h"

#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace olvo::test {

namespace {

// The build may set a cache folder; otherwise the files go to a fixed name under the temporary
// folder, where later runs find them again.
QString cacheFolder()
{
#ifdef OLVO_MEDIA_CACHE_DIR
    return QStringLiteral(OLVO_MEDIA_CACHE_DIR);
#else
    return QDir::tempPath() + QStringLiteral("/olvo-test-media");
#endif
}

// The file name is a hash of the voice and the sentence, so one sentence in two voices gets two
// files, and a changed sentence is spoken anew.
QString spokenPath(const QString& folder, const QString& sentence, Voice voice)
{
    const QByteArray key = QCryptographicHash::hash(
                               ((voice == Voice::hts ? "festival-slt-hts\n" : "festival-kal-diphone\n") + sentence).toUtf8(),
                               QCryptographicHash::Sha1)
                               .toHex();
    return folder + QStringLiteral("/speech-%1.wav").arg(QString::fromLatin1(key));
}

// A string in Festival's Scheme.
QString schemeString(QString text)
{
    // Backslashes go first; the other way round, those put before the quotes would be doubled too.
    // The text a"b becomes a\"b.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Returns one path for each sentence, in the order given. On failure the list has the same length
// but holds empty strings, so callers may still index it.
QStringList spokenSentences(const QStringList& sentences, Voice voice)
{
    const QString folder = cacheFolder();
    QDir().mkpath(folder);
    QStringList paths;
    // Festival takes seconds to start and load a voice, and a moment for
    // each sentence: the sentences not in the cache yet are all spoken in
    // one run, each into a file of this process's own, then moved into
    // place (another process may be making the same ones).
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QString script = voice == Voice::hts ? QStringLiteral("(voice_cmu_us_slt_arctic_hts)\n")
                                         : QStringLiteral("(voice_kal_diphone)\n");
    QList<std::pair<QString, QString>> made; // the partial file, the cached one
    for (const QString& sentence : sentences) {
        const QString path = spokenPath(folder, sentence, voice);
        paths << path;
        // A sentence given twice gets its path listed twice but is spoken once.
        if (QFileInfo::exists(path) || std::any_of(made.begin(), made.end(), [&](const auto& m) { return m.second == path; }))
            continue;
        // The partial file lies in the same folder as the cached one, so the later rename stays
        // within one file system.
        const QString partial = QString(path).replace(QStringLiteral("/speech-"), QStringLiteral("/partial-%1-").arg(pid));
        script += QStringLiteral("(utt.save.wave (utt.synth (Utterance Text %1)) %2 'riff)\n")
                      .arg(schemeString(sentence), schemeString(partial));
        made.append({partial, path});
    }
    if (made.isEmpty())
        return paths;
    // Named after the first partial file, so the script carries the process id too and two
    // processes do not overwrite each other's.
    const QString scriptPath = made.front().first + QStringLiteral(".scm");
    {
        // The block closes the file, which flushes it, before Festival reads it.
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
            ADD_FAILURE() << "cannot write " << scriptPath.toStdString();
            return QStringList(sentences.size(), QString());
        }
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("festival"), {QStringLiteral("--batch"), scriptPath});
    // A minute to start plus ten seconds for each sentence to be spoken: three sentences get 90000
    // ms.
    const bool ran = process.waitForFinished(60000 + 10000 * int(made.size()))
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    QFile::remove(scriptPath);
    for (const auto& [partial, path] : made) {
        // The size is 0 for a missing file as well, so a run that ended well but wrote no sound
        // counts as failed.
        if (!ran || !QFileInfo(partial).size()) {
            ADD_FAILURE() << "festival failed: " << process.readAll().toStdString();
            QFile::remove(partial);
            return QStringList(sentences.size(), QString());
        }
        // The POSIX rename replaces a file that another process has put there meanwhile, where
        // QFile::rename would refuse.
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
            ADD_FAILURE() << "cannot rename " << partial.toStdString();
            return QStringList(sentences.size(), QString());
        }
    }
    return paths;
}

QString spokenSentence(const QString& sentence, Voice voice)
{
    return spokenSentences({sentence}, voice).front();
}

// The speech starts after leadSeconds and is followed by tailSeconds of silence, over a plain grey
// picture.
QString spokenClip(const QString& sentence, double leadSeconds, double tailSeconds)
{
    const QString speech = spokenSentence(sentence);
    if (speech.isEmpty())
        return {};
    // Input 1 is the speech, as the picture is input 0. adelay counts in milliseconds, so a lead
    // of 1.5 seconds becomes 1500. The colour source has no end of its own; -shortest stops it
    // with the padded sound.
    const QString filter = QStringLiteral("[1:a]adelay=%1:all=1,apad=pad_dur=%2[a]")
                               .arg(qRound(leadSeconds * 1000))
                               .arg(tailSeconds);
    return cachedMedia({"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=30", "-i", speech, "-filter_complex", filter,
                        "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac",
                        "-ar", "32000", "-shortest"},
                       QStringLiteral("mp4"));
}

std::vector<int16_t> spokenSamples(const QString& sentence, double leadSeconds, Voice voice)
{
    const QString speech = spokenSentence(sentence, voice);
    if (speech.isEmpty())
        return {};
    return samplesOf(cachedMedia({"-i", speech, "-af", QStringLiteral("adelay=%1:all=1").arg(qRound(leadSeconds * 1000)),
                                  "-f", "wav"},
                                 QStringLiteral("wav")));
}

// Gives 16 kHz mono samples whatever the input's rate and channels. An empty path, left by an
// earlier failure, gives no samples and no second failure.
std::vector<int16_t> samplesOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString raw = cachedMedia({"-i", path, "-ar", "16000", "-ac", "1", "-f", "s16le"}, QStringLiteral("raw"));
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << raw.toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Two bytes make a sample, and an odd last byte is dropped: 5 bytes give 2 samples. The copy
    // below takes the bytes as they are, so it relies on a little-endian machine, matching s16le.
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

namespace {

// Plucked chords over a bass, a hi-hat on every beat.
QString song(double seconds)
{
    // The first voice moves every half second through four pitches, 220*2^(n/3) for n from 0 to 3:
    // about 220, 277, 349 and 440 Hz. Its decay restarts with each step, which makes the pluck.
    // The single quotes keep the commas in the expression from being read as filter separators.
    return QStringLiteral("aevalsrc='0.25*sin(2*PI*(220*pow(2,floor(mod(t*2,4))/3))*t)*exp(-3*mod(t,0.5))"
                          "+0.2*sin(2*PI*(330*pow(2,floor(mod(t*4,6))/6))*t)*exp(-6*mod(t,0.25))"
                          "+0.15*sin(2*PI*110*t)+0.05*(random(0)-0.5)*exp(-30*mod(t,0.25))':s=32000:d=%1")
        .arg(seconds);
}

// The fixed seed makes the noise the same on each run.
QString pink(double seconds)
{
    return QStringLiteral("anoisesrc=color=pink:amplitude=0.1:seed=7:r=32000:d=%1").arg(seconds);
}

} // namespace

QString pinkNoise(double seconds)
{
    return cachedMedia({"-f", "lavfi", "-i", pink(seconds), "-c:a", "aac", "-ac", "1"}, QStringLiteral("m4a"));
}

QString noiseUnderMusic(double seconds)
{
    // The noise is halved before mixing, and normalize=0 keeps amix from scaling both inputs down.
    return cachedMedia({"-f", "lavfi", "-i", song(seconds), "-f", "lavfi", "-i", pink(seconds), "-filter_complex",
                        "[1]volume=0.5[n];[0][n]amix=inputs=2:normalize=0[a]", "-map", "[a]", "-c:a", "aac", "-ac", "1"},
                       QStringLiteral("m4a"));
}

// The tones share toneSeconds equally: with 4, the song is followed by 2 seconds at 1000 Hz and 2
// at 440 Hz. All three sources run at 32000 Hz, so they can be joined end to end.
QString musicAndTones(double songSeconds, double toneSeconds)
{
    const QString music = song(songSeconds);
    const QString tones = QStringLiteral("sine=f=1000:d=%1:sample_rate=32000").arg(toneSeconds / 2);
    const QString low = QStringLiteral("sine=f=440:d=%1:sample_rate=32000").arg(toneSeconds / 2);
    return cachedMedia({"-f", "lavfi", "-i", music, "-f", "lavfi", "-i", tones, "-f", "lavfi", "-i", low,
                        "-filter_complex", "[1]volume=0.5[b];[2]volume=0.5[c];[0][b][c]concat=n=3:v=0:a=1[a]", "-map",
                        "[a]", "-c:a", "aac", "-ac", "1"},
                       QStringLiteral("m4a"));
}

// Writes a grammar that accepts the sentences in any order and number, none included. "go on" and
// "stop" become ( go on ) | ( stop ). The sentences go in unescaped, so characters with a meaning
// in JSGF would act as grammar.
QString writeGrammar(const QString& path, const QStringList& sentences)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    QStringList alternatives;
    for (const QString& sentence : sentences)
        alternatives << QStringLiteral("( %1 )").arg(sentence);
    file.write(QStringLiteral("#JSGF V1.0;\ngrammar known;\npublic <speech> = ( %1 )*;\n")
                   .arg(alternatives.join(QStringLiteral(" | ")))
                   .toUtf8());
    return path;
}

} // namespace olvo::test
