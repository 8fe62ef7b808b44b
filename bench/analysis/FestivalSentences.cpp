/*
 * Turns a sentence into 16 kHz samples by running text2wave and then ffmpeg, and keeps the result
 * in the folder under a hash of its inputs. A later call with the same inputs skips both programs
 * and only reads that file. A failed step ends the whole process, so callers get no error to
 * check.
 */
#include "analysis/FestivalSentences.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace olvo::bench {

namespace {

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Puts the program's error output into what readAll returns for the message below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait is at most five minutes, and is also false when the program could not start.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(program), process.readAll().constData());
        std::exit(1);
    }
}

} // namespace

std::vector<int16_t> spokenSentence(const QString& folder, const Voice& voice, const QString& sentence,
                                    double paddingSeconds)
{
    // Voice, sentence and padding each change the key, but the commands below don't: after
    // changing those, empty the folder or old sounds stay in use.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(voice.festival) + '\n' + sentence.toUtf8() + '\n'
                                     + QByteArray::number(paddingSeconds),
                                 QCryptographicHash::Sha1)
            .toHex());
    const QString raw = folder + QStringLiteral("/%1.raw").arg(key);
    if (!QFile::exists(raw)) {
        // Named for this process too, so that benches run side by side
        // don't write one another's files.
        const QString own = QStringLiteral("%1-%2").arg(key).arg(QCoreApplication::applicationPid());
        const QString text = folder + QStringLiteral("/%1.txt").arg(own);
        const QString wav = folder + QStringLiteral("/%1.wav").arg(own);
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(sentence.toUtf8() + '\n') < 0)
            std::exit(1);
        // Closing flushes the text to disk before text2wave reads it.
        file.close();
        run(QStringLiteral("text2wave"), {"-eval", QString::fromLatin1(voice.festival), text, "-o", wav});
        // adelay takes milliseconds and apad seconds: 0.5 gives 500 and 0.5.
        const int padding = int(paddingSeconds * 1000);
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", wav, "-af",
                                       QStringLiteral("adelay=%1:all=1,apad=pad_dur=%2").arg(padding).arg(paddingSeconds),
                                       "-ar", "16000", "-ac", "1", "-f", "s16le", wav + ".raw"});
        QFile::remove(text);
        QFile::remove(wav);
        // QFile::rename won't replace an existing file, which another bench may have made
        // meanwhile.
        QFile::remove(raw);
        QFile::rename(wav + ".raw", raw);
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray bytes = file.readAll();
    // Two bytes a sample: 32000 bytes give 16000 samples, one second.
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

} // namespace olvo::bench
