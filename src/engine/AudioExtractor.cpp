/*
 * Turns a time range into whole frames at the output rate, then copies them in blocks from an
 * AssetAudioReader to a MediaWriter. The audio goes to a file with a partial name, which gets its
 * final name only after the writer has finished. Errors before the copy loop keep their own type,
 * while standard exceptions during the copy become writeFailed.
 */
#include "engine/AudioExtractor.h"
#include "engine/WorkerTask.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaWriter.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QUuid>

#include <array>
#include <vector>

namespace olvo {

namespace {

constexpr int kDefaultSampleRate = 44100;
constexpr int64_t kBitRate = 128000;
constexpr int64_t kPumpFrames = 8192;

// The source's rate when AAC has it; otherwise the next higher rate AAC
// has (its highest for anything above).
int aacRateFor(int sourceRate)
{
    // The table must stay in ascending order, as the first rate not below the source wins: 37800
    // gives 44100, and 192000 falls through to 96000.
    if (sourceRate <= 0)
        return kDefaultSampleRate;
    static constexpr std::array<int, 12> rates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    for (int rate : rates) {
        if (rate >= sourceRate)
            return rate;
    }
    return rates.back();
}

int64_t frameIndex(const MediaTime& time, int rate)
{
    return time.convertScale(rate, MediaTime::Rounding::nearest).value();
}

} // namespace

AudioExtractor::Failure::Failure(Kind kind)
    : std::runtime_error(description(kind).toStdString())
    , m_kind(kind)
{
}

QString AudioExtractor::Failure::description(Kind kind)
{
    switch (kind) {
    case Kind::noAudioTrack:
        return QStringLiteral("That clip has no audio to extract.");
    case Kind::writeFailed:
        return QStringLiteral("Couldn't extract the audio.");
    }
    return QStringLiteral("Couldn't extract the audio.");
}

QUrl AudioExtractor::extractNow(const std::shared_ptr<const MediaAsset>& asset, const MediaTimeRange& range)
{
    return extractNow(asset, range, TemporaryFiles::shared());
}

QUrl AudioExtractor::extractNow(const std::shared_ptr<const MediaAsset>& asset, const MediaTimeRange& range,
    const TemporaryFiles& files)
{
    if (!asset)
        throw MediaError(MediaError::Kind::cannotOpen, QStringLiteral("no asset"));
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::audio);
    // Checked before the range, so a clip without sound reports noAudioTrack even when its range
    // is invalid too.
    if (tracks.empty())
        throw Failure(Failure::Kind::noAudioTrack);
    if (!range.isValid())
        throw MediaError(MediaError::Kind::invalidTimeRange, range.toString());
    const MediaTrack& track = tracks.front();
    const int rate = aacRateFor(track.sampleRate);
    // An unstated count of 0 is treated as mono; a source with six channels is written as two.
    const int channels = track.channelCount <= 1 ? 1 : 2;

    // Only what lies in the media is copied.
    const MediaTime start = MediaTime::maximum(range.start, MediaTime::zero());
    const MediaTime end = MediaTime::minimum(range.end(), asset->duration());
    // Both ends are rounded to frames and then subtracted, so ranges that meet at one time share
    // that frame boundary without gap or overlap. From 0.5 s to 2 s at 44100 Hz, first is 22050
    // and count is 88200 - 22050 = 66150.
    const int64_t first = frameIndex(start, rate);
    const int64_t count = frameIndex(end, rate) - first;
    if (count <= 0)
        throw Failure(Failure::Kind::writeFailed);

    // Written under a partial name; only the complete file is named
    // "extracted-<UUID>.m4a".
    const QString path = files.createFile(QStringLiteral("partial"), QStringLiteral("m4a"));
    MediaWriter::Options options;
    options.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::aac, rate, channels, kBitRate};
    std::unique_ptr<MediaWriter> writer;
    try {
        writer = std::make_unique<MediaWriter>(path, MediaWriter::FileType::m4a, options);
    } catch (...) {
        // No writer exists yet to clean up, so the created file is removed here before the error
        // goes on unchanged.
        QFile::remove(path);
        throw;
    }

    // From here on every failure deletes the file (the writer does so when
    // it goes unfinished) and reads as writeFailed.
    try {
        // The reader is given the output rate, so its positions count in the same frames as first
        // and count.
        AssetAudioReader reader(asset, track.trackID, rate);
        std::vector<float> stereo(static_cast<std::size_t>(2 * kPumpFrames));
        std::vector<float> mono(static_cast<std::size_t>(kPumpFrames));
        for (int64_t done = 0; done < count;) {
            // The last block may be short: 66150 frames make eight blocks of 8192 and one of 614.
            const int64_t frames = std::min(kPumpFrames, count - done);
            reader.read(first + done, frames, stereo.data());
            if (channels == 1) {
                // A mono source plays at full level on both channels.
                for (int64_t i = 0; i < frames; ++i)
                    mono[std::size_t(i)] = stereo[std::size_t(2 * i)];
                writer->appendAudio(mono.data(), std::size_t(frames));
            } else {
                writer->appendAudio(stereo.data(), std::size_t(frames));
            }
            done += frames;
        }
        writer->finish();
    } catch (const std::exception&) {
        // The writer goes first, so that it no longer has the file when it is removed.
        writer.reset();
        QFile::remove(path);
        throw Failure(Failure::Kind::writeFailed);
    }
    // Releases the writer before the file is renamed.
    writer.reset();
    const QString name = QStringLiteral("extracted-%1.m4a").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Exclusive mode is meant for a new name; an empty result means the file was not published.
    const QString published = publishTemporaryFile(path, name, PublishMode::exclusive);
    if (published.isEmpty())
        throw Failure(Failure::Kind::writeFailed);
    return QUrl::fromLocalFile(published);
}

QFuture<QUrl> AudioExtractor::extract(std::shared_ptr<const MediaAsset> asset, MediaTimeRange range)
{
    // The lambda owns its share of the asset and a copy of the range, so the caller may drop both
    // before the worker runs.
    return runOnWorker([asset = std::move(asset), range] { return extractNow(asset, range); });
}

} // namespace olvo
