#include "engine/VoiceFX.h"
#include "engine/WorkerTask.h"
#include "platform/audio/AudioEffects.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/TimePitch.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaWriter.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <optional>
#include <sys/stat.h>

namespace olvo {

namespace {

// Frames per block on the way out.
constexpr int64_t kBlockFrames = 4096;
constexpr int64_t kAacBitRate = 128000;

enum class Distortion { none, speechWaves, cosmicInterference };
enum class Room { none, largeHall, cathedral };

struct EffectSettings {
    double pitchCents = 0;
    Distortion distortion = Distortion::none;
    double distortionWet = 0;
    Room room = Room::none;
    double reverbWet = 0;
};

EffectSettings settingsFor(VoiceEffect effect)
{
    switch (effect) {
    case VoiceEffect::none:
        break;
    case VoiceEffect::chipmunk:
        return {.pitchCents = 700};
    case VoiceEffect::deepVoice:
        return {.pitchCents = -500};
    case VoiceEffect::robot:
        return {.pitchCents = -200, .distortion = Distortion::speechWaves, .distortionWet = 0.60};
    case VoiceEffect::echo:
        return {.room = Room::largeHall, .reverbWet = 0.45};
    case VoiceEffect::megaphone:
        return {.distortion = Distortion::cosmicInterference, .distortionWet = 0.40};
    case VoiceEffect::helium:
        return {.pitchCents = 1000};
    case VoiceEffect::giant:
        return {.pitchCents = -800, .room = Room::cathedral, .reverbWet = 0.25};
    }
    return {};
}

// The distortion stage: the wet signal made from a copy, then blended in.
void distort(AudioBuffer& buffer, Distortion kind, double wetShare)
{
    if (kind == Distortion::none || wetShare <= 0)
        return;
    AudioBuffer wet = buffer;
    if (kind == Distortion::speechWaves) {
        // A metallic voice: the signal times a 50 Hz carrier, roughened a little.
        applyRingModulator(wet, {.frequency = 50, .mix = 1});
        applyDistortion(wet, {.driveDecibels = 6, .mix = 1});
    } else {
        // A horn's narrow band, overdriven.
        const double nyquist = buffer.sampleRate / 2.0;
        applyBandPass(wet, {.lowHz = std::min(500.0, nyquist / 4), .highHz = std::min(3000.0, nyquist * 0.9), .stages = 2});
        applyDistortion(wet, {.driveDecibels = 24, .mix = 1});
    }
    for (std::size_t i = 0; i < buffer.samples.size(); ++i)
        buffer.samples[i] = audio_detail::blend(buffer.samples[i], wet.samples[i], wetShare);
}

void reverberate(AudioBuffer& buffer, Room room, double wetShare)
{
    if (room == Room::none || wetShare <= 0)
        return;
    ReverbOptions options = room == Room::largeHall ? ReverbOptions::largeHall() : ReverbOptions::cathedral();
    options.mix = wetShare;
    applyReverb(buffer, options);
}

struct Input {
    AudioBuffer audio;
    bool sixteenBit = false; // the source holds 16-bit samples
};

// The whole first audio track, at its own rate and (up to two) channels.
Input readInput(const QUrl& url)
{
    auto asset = std::make_shared<MediaAsset>(url);
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::audio);
    if (tracks.empty())
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no audio in %1").arg(url.toString()));
    const MediaTrack& track = tracks.front();
    Input input;
    input.sixteenBit = track.codecName.startsWith(QStringLiteral("pcm_s16"));
    AudioBuffer& audio = input.audio;
    audio.sampleRate = track.sampleRate > 0 ? track.sampleRate : 44100;
    audio.channels = track.channelCount <= 1 ? 1 : 2;
    const int64_t frames = track.timeRange.end().convertScale(audio.sampleRate).value();
    std::vector<float> stereo;
    try {
        stereo.resize(std::size_t(std::max<int64_t>(frames, 0)) * 2);
        if (audio.channels == 1)
            audio.samples.resize(std::size_t(std::max<int64_t>(frames, 0)));
    } catch (const std::bad_alloc&) {
        throw VoiceFX::Error(VoiceFX::Error::Kind::renderBufferUnavailable);
    }
    AssetAudioReader reader(asset, track.trackID, audio.sampleRate);
    reader.read(0, frames, stereo.data());
    if (audio.channels == 2) {
        audio.samples = std::move(stereo);
    } else {
        // A mono source plays at full level on both channels.
        for (int64_t i = 0; i < frames; ++i)
            audio.samples[std::size_t(i)] = stereo[std::size_t(2 * i)];
    }
    return input;
}

MediaWriter::AudioSettings outputSettings(MediaWriter::FileType type, const Input& input)
{
    MediaWriter::AudioSettings settings;
    settings.sampleRate = input.audio.sampleRate;
    settings.channels = input.audio.channels;
    if (type == MediaWriter::FileType::mpeg4 || type == MediaWriter::FileType::m4a) {
        settings.codec = MediaWriter::AudioCodec::aac;
        settings.bitRate = kAacBitRate;
    } else {
        settings.codec = input.sixteenBit ? MediaWriter::AudioCodec::pcm16 : MediaWriter::AudioCodec::pcmFloat;
    }
    return settings;
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// After a failed render: the writer has deleted what it wrote; an empty
// file made for the output beforehand (see makeOutputFile) goes too.
void removeEmptyOutput(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        QFile::remove(path);
}

} // namespace

VoiceFX::Error::Error(Kind kind, const QString& detail)
    : std::runtime_error((detail.isEmpty() ? description(kind) : description(kind) + QStringLiteral(": ") + detail).toStdString())
    , m_kind(kind)
{
}

QString VoiceFX::Error::description(Kind kind)
{
    switch (kind) {
    case Kind::renderBufferUnavailable:
        return QStringLiteral("The voice effect has no memory to render in (VoiceFX error -1)");
    case Kind::outputIsInput:
        return QStringLiteral("The voice effect cannot write over its own input");
    case Kind::cancelled:
        return QStringLiteral("The voice effect was stopped");
    }
    return QStringLiteral("Voice effect error");
}

QString VoiceFX::makeOutputFile(VoiceEffect effect, const TemporaryFiles& files)
{
    return files.createFile(QStringLiteral("fx-") + rawValue(effect), QStringLiteral("caf"));
}

namespace {

// Raised by cancelAll: a render started before it stops.
std::atomic<uint64_t> voiceRenderCancellations{0};

} // namespace

void VoiceFX::cancelAll()
{
    ++voiceRenderCancellations;
}

QUrl VoiceFX::render(const QUrl& input, VoiceEffect effect, const QUrl& output) const
{
    return renderUnlessCancelled(input, effect, output, voiceRenderCancellations.load());
}

QUrl VoiceFX::renderUnlessCancelled(const QUrl& input, VoiceEffect effect, const QUrl& output, uint64_t started)
{
    if (effect == VoiceEffect::none)
        return input;
    const auto throwIfCancelled = [started] {
        if (voiceRenderCancellations.load() != started)
            throw Error(Error::Kind::cancelled);
    };
    const QString inputPath = MediaAsset(input).localPath();
    const QString outputPath = MediaAsset(output).localPath();
    if (sameFile(inputPath, outputPath))
        throw Error(Error::Kind::outputIsInput, outputPath);
    const std::optional<MediaWriter::FileType> type = MediaWriter::fileTypeForPath(outputPath);
    if (!type)
        throw MediaWriterError(MediaWriterError::Kind::invalidSettings, QStringLiteral("no audio file type for %1").arg(outputPath));

    try {
        Input source = readInput(input);
        AudioBuffer& audio = source.audio;
        const std::size_t frames = audio.frames();
        const EffectSettings settings = settingsFor(effect);
        try {
            throwIfCancelled();
            if (settings.pitchCents != 0 && frames > 0)
                audio = shiftPitch(audio, settings.pitchCents);
            throwIfCancelled();
            if (frames > 0) {
                distort(audio, settings.distortion, settings.distortionWet);
                throwIfCancelled();
                reverberate(audio, settings.room, settings.reverbWet);
            }
            throwIfCancelled();
        } catch (const std::bad_alloc&) {
            throw Error(Error::Kind::renderBufferUnavailable);
        }
        if (audio.frames() != frames)
            throw MediaWriterError(MediaWriterError::Kind::encodeFailed, QStringLiteral("the effect changed the length"));

        MediaWriter::Options options;
        options.audio = outputSettings(*type, source);
        MediaWriter writer(outputPath, *type, options);
        const auto channels = std::size_t(audio.channels);
        for (std::size_t done = 0; done < frames;) {
            throwIfCancelled();
            const std::size_t block = std::min<std::size_t>(kBlockFrames, frames - done);
            writer.appendAudio(audio.samples.data() + done * channels, block);
            done += block;
        }
        writer.finish();
    } catch (...) {
        removeEmptyOutput(outputPath);
        throw;
    }
    return output;
}

QFuture<QUrl> VoiceFX::renderInBackground(QUrl input, VoiceEffect effect, QUrl output)
{
    // Counted from now: a cancelAll while it waits for a worker stops it too.
    const uint64_t started = voiceRenderCancellations.load();
    return runOnWorker([input = std::move(input), effect, output = std::move(output), started] {
        return renderUnlessCancelled(input, effect, output, started);
    });
}

} // namespace olvo
