/*
 * Keeps a fixed list of sound effects and turns a frequency and a duration into a sound file on
 * disk. makeToneFile checks its numbers, derives a file name from them and returns the file of
 * that name if isUsableTone accepts it. Otherwise it computes the samples, writes them under a
 * partial name and publishes the result. Standard exceptions on the way are caught and come back
 * as an empty optional.
 */
#include "editor/panels/EffectTones.h"

#include "editor/panels/PanelFiles.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaWriter.h"
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace olvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr qint64 kMaxFrames = qint64(1) << 32;

bool fitsInt64(double value)
{
    // Casting a double outside the qint64 range is undefined, so this test has to come before the
    // casts in toneFileName. The upper bound is strict because the largest qint64, 2^63 − 1,
    // rounds to 2^63 as a double, which is already too big.
    return std::isfinite(value) && value >= double(std::numeric_limits<qint64>::min())
        && value < double(std::numeric_limits<qint64>::max());
}

// Whether the file at `path` is a tone this code wrote: a regular file of
// one channel of 32-bit float PCM at the rate, exactly `frames` long.
bool isUsableTone(const QString& path, int sampleRate, qint64 frames)
{
    // isFile follows a link to its target, so a link has to be refused by a test of its own.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    try {
        const MediaAsset asset(QUrl::fromLocalFile(path));
        const std::vector<MediaTrack> tracks = asset.tracks(MediaType::audio);
        if (tracks.size() != 1)
            return false;
        const MediaTrack& track = tracks.front();
        if (track.codecName != QStringLiteral("pcm_f32le") && track.codecName != QStringLiteral("pcm_f32be"))
            return false;
        if (track.channelCount != 1 || track.sampleRate != sampleRate)
            return false;
        return track.timeRange.duration.convertScale(sampleRate).value() == frames;
    } catch (const std::exception&) {
        // A file that cannot be read counts as unusable, so the caller writes it anew instead of
        // failing.
        return false;
    }
}

} // namespace

const QList<EffectTone>& effectTones()
{
    static const QList<EffectTone> tones{
        {QStringLiteral("Whoosh"), 220, 0.4}, {QStringLiteral("Pop"), 880, 0.12}, {QStringLiteral("Ding"), 1320, 0.5},
        {QStringLiteral("Boom"), 80, 0.6},    {QStringLiteral("Beep"), 660, 0.2}, {QStringLiteral("Riser"), 440, 1.0},
    };
    return tones;
}

std::optional<EffectTone> effectTone(const QString& name)
{
    for (const EffectTone& tone : effectTones()) {
        if (tone.name == name)
            return tone;
    }
    return std::nullopt;
}

QString toneFileName(double frequency, double duration)
{
    // The sample rate is not part of the name: 880 Hz for 0.12 s gives tone-880-120.caf at 44100
    // and at 48000 alike. The rate test in isUsableTone decides whether the file found can stay.
    return QStringLiteral("tone-%1-%2.caf").arg(qint64(frequency)).arg(qint64(duration * 1000));
}

qint64 toneFrameCount(double duration, double sampleRate)
{
    return qint64(std::floor(duration * sampleRate));
}

std::optional<QUrl> makeToneFile(double frequency, double duration, double sampleRate, const TemporaryFiles& files)
{
    if (!fitsInt64(frequency) || !fitsInt64(duration * 1000) || !(frequency > 0) || !(duration > 0)
        || !std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > 768000)
        return std::nullopt;
    const qint64 frames = toneFrameCount(duration, sampleRate);
    if (frames < 0 || frames >= kMaxFrames)
        return std::nullopt;
    const int rate = int(sampleRate);
    try {
        const QString path = QDir(files.folder()).filePath(toneFileName(frequency, duration));
        if (isUsableTone(path, rate, frames))
            return QUrl::fromLocalFile(path);

        std::vector<float> samples(std::size_t(frames), 0.0f);
        const double step = kTwoPi * frequency;
        for (qint64 i = 0; i < frames; ++i) {
            const double t = double(i) / sampleRate;
            // The envelope falls from 1 to e^−4, about 0.018, at the tone's end whatever its
            // duration, so it stops near silence. Taking t from the index keeps rounding errors
            // from adding up.
            samples[std::size_t(i)] = float(0.5 * std::sin(step * t) * std::exp(-4.0 * t / duration));
        }
        PanelOutputFile output(files, QStringLiteral("caf"));
        {
            // The block ends the writer's life before publish renames the file it wrote.
            MediaWriter::Options options;
            options.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::pcmFloat, rate, 1, 0};
            MediaWriter writer(output.partialPath(), MediaWriter::FileType::caf, options);
            if (frames > 0)
                writer.appendAudio(samples.data(), samples.size());
            writer.finish();
        }
        // Whatever stood under the name failed the check above.
        const QString published = output.publish(toneFileName(frequency, duration), PanelOutputFile::Publish::replace);
        if (published.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(published);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QUrl> makeToneFile(double frequency, double duration, double sampleRate)
{
    return makeToneFile(frequency, duration, sampleRate, TemporaryFiles::shared());
}

} // namespace olvo
