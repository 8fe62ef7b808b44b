/*
 * Renders a voice effect from one audio file into another, block by block, so that neither the
 * whole input nor the whole output is held here. The input is read once, or twice when the pitch
 * changes, and the treated sound gathers in a pending buffer that is cut into blocks, sent through
 * distortion and reverb, and appended to the writer. Renders share one piece of state, a
 * cancellation counter: each compares it with the value taken at its start. A failed render clears
 * up its output before the error goes on to the caller.
 */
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

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <sys/stat.h>

namespace olvo {

namespace {

// Frames per block on the way out.
constexpr int64_t kBlockFrames = 4096;
constexpr int64_t kAacBitRate = 128000;

enum class Distortion { none, speechWaves, cosmicInterference };
enum class Room { none, largeHall, cathedral };

// The defaults switch every stage off, so an effect names only what it uses.
struct EffectSettings {
    double pitchCents = 0;
    Distortion distortion = Distortion::none;
    double distortionWet = 0;
    Room room = Room::none;
    double reverbWet = 0;
};

// Pitch is in cents, 100 to a semitone: 700 is seven semitones up, a frequency ratio of 2^(7/12),
// about 1.5. VoiceEffect::none breaks out to the defaults at the end.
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

// The distortion and reverb stages, on the blocks of sound in turn.
class EffectChain {
public:
    // A stage is made only when its kind is set and its wet share is above zero. The empty
    // optionals then tell process() and distort() what to skip.
    EffectChain(const EffectSettings& settings, int sampleRate, int channels)
        : m_channels(std::size_t(std::max(channels, 1)))
        , m_distortionWet(settings.distortionWet)
    {
        if (settings.distortion != Distortion::none && settings.distortionWet > 0) {
            if (settings.distortion == Distortion::speechWaves) {
                // A metallic voice: the signal times a 50 Hz carrier, roughened a little.
                m_ringModulator.emplace(sampleRate, channels, RingModulatorOptions{.frequency = 50, .mix = 1});
            } else {
                // A horn's narrow band, overdriven.
                const double nyquist = sampleRate / 2.0;
                // The limits follow the sample rate so that the band stays below half of it. At
                // 44100 Hz they are 500 and 3000 Hz; at 6000 Hz, where half the rate is 3000, the
                // upper one drops to 2700.
                m_bandPass.emplace(sampleRate, channels,
                    BandPassOptions{.lowHz = std::min(500.0, nyquist / 4), .highHz = std::min(3000.0, nyquist * 0.9), .stages = 2});
            }
        }
        if (settings.room != Room::none && settings.reverbWet > 0) {
            ReverbOptions options = settings.room == Room::largeHall ? ReverbOptions::largeHall() : ReverbOptions::cathedral();
            options.mix = settings.reverbWet;
            m_reverb.emplace(sampleRate, channels, options);
        }
    }

    // Works in place, distortion first, so the reverb also carries the distorted sound. One chain
    // serves one render, and its blocks must come in playing order.
    void process(float* interleaved, std::size_t frames)
    {
        distort(interleaved, frames);
        if (m_reverb)
            m_reverb->process(interleaved, frames);
    }

private:
    // The wet signal made from a copy, then blended in.
    void distort(float* interleaved, std::size_t frames)
    {
        if (!m_ringModulator && !m_bandPass)
            return;
        const std::size_t samples = frames * m_channels;
        // The untouched sound stays in `interleaved` for the blend below; assign() reuses the
        // buffer's memory from block to block.
        m_wet.assign(interleaved, interleaved + samples);
        if (m_ringModulator) {
            m_ringModulator->process(m_wet.data(), frames);
            applyDistortion(m_wet.data(), samples, {.driveDecibels = 6, .mix = 1});
        } else {
            m_bandPass->process(m_wet.data(), frames);
            applyDistortion(m_wet.data(), samples, {.driveDecibels = 24, .mix = 1});
        }
        // The distortion above runs at a mix of 1, so the dry share enters only here: a wet share
        // of 0.60 is applied once, not twice.
        for (std::size_t i = 0; i < samples; ++i)
            interleaved[i] = audio_detail::blend(interleaved[i], m_wet[i], m_distortionWet);
    }

    std::size_t m_channels;
    double m_distortionWet;
    std::optional<RingModulator> m_ringModulator;
    std::optional<BandPass> m_bandPass;
    std::optional<Reverb> m_reverb;
    std::vector<float> m_wet;
};

// The first audio track, read in blocks at its own rate and (up to two)
// channels.
struct Input {
    // Shared, so that each pass can open its own reader on the same asset.
    std::shared_ptr<MediaAsset> asset;
    int32_t trackID = 0;
    int sampleRate = 44100;
    int channels = 1;
    int64_t frames = 0;
    bool sixteenBit = false; // the source holds 16-bit samples
};

Input openInput(const QUrl& url)
{
    auto asset = std::make_shared<MediaAsset>(url);
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::audio);
    if (tracks.empty())
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no audio in %1").arg(url.toString()));
    const MediaTrack& track = tracks.front();
    Input input;
    input.asset = asset;
    input.trackID = track.trackID;
    input.sixteenBit = track.codecName.startsWith(QStringLiteral("pcm_s16"));
    input.sampleRate = track.sampleRate > 0 ? track.sampleRate : 44100;
    input.channels = track.channelCount <= 1 ? 1 : 2;
    // This counts from time zero to the track's end, not the track's own length, because reading
    // also starts at zero. A track lying from 1 s to 3 s at 44100 Hz gives 132300 frames.
    input.frames = std::max<int64_t>(track.timeRange.end().convertScale(input.sampleRate).value(), 0);
    return input;
}

// One pass over the input, block by block from its start: `use` gets each
// block (interleaved, the input's channels) and whether it is the last.
template <typename Use>
void readInBlocks(const Input& input, Use use)
{
    // Each call makes a new reader, so a second pass sees the same blocks from frame 0 again.
    AssetAudioReader reader(input.asset, input.trackID, input.sampleRate);
    std::vector<float> stereo(std::size_t(kBlockFrames) * AssetAudioReader::channelCount);
    std::vector<float> mono(input.channels == 1 ? std::size_t(kBlockFrames) : 0);
    // 10000 frames come as 4096, 4096 and 1808, with the last flag set only on the third. With no
    // frames `use` is never called, so nothing may depend on seeing a last block.
    for (int64_t done = 0; done < input.frames;) {
        const int64_t block = std::min(kBlockFrames, input.frames - done);
        reader.read(done, block, stereo.data());
        const float* samples = stereo.data();
        if (input.channels == 1) {
            // A mono source plays at full level on both channels.
            for (int64_t i = 0; i < block; ++i)
                mono[std::size_t(i)] = stereo[std::size_t(2 * i)];
            samples = mono.data();
        }
        done += block;
        use(samples, std::size_t(block), done >= input.frames);
    }
}

// Rate and channels follow the input. MPEG-4 files get AAC; the other types get PCM, 16-bit when
// the source was 16-bit PCM and float otherwise.
MediaWriter::AudioSettings outputSettings(MediaWriter::FileType type, const Input& input)
{
    MediaWriter::AudioSettings settings;
    settings.sampleRate = input.sampleRate;
    settings.channels = input.channels;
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
    // Device and inode numbers also match when the two paths reach one file through a symbolic or
    // hard link. When either file cannot be examined, such as an output that does not exist yet,
    // the absolute paths are compared instead.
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
    // lstat does not follow a symbolic link, so a link at this path is left alone, as is a file
    // that holds data.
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

// The file is created here, not just named, so it exists and is empty until a render writes to it.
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
    // A counter needs no resetting, unlike a flag: a render that started at 3 stops when it sees
    // 4, while one started afterwards takes 4 as its own value and runs on.
    ++voiceRenderCancellations;
}

// Renders on the calling thread; only a cancelAll made after this point stops it.
QUrl VoiceFX::render(const QUrl& input, VoiceEffect effect, const QUrl& output) const
{
    return renderUnlessCancelled(input, effect, output, voiceRenderCancellations.load());
}

QUrl VoiceFX::renderUnlessCancelled(const QUrl& input, VoiceEffect effect, const QUrl& output, uint64_t started)
{
    // With no effect the caller gets the input's own URL back, and the output is neither checked
    // nor written.
    if (effect == VoiceEffect::none)
        return input;
    const auto throwIfCancelled = [started] {
        if (voiceRenderCancellations.load() != started)
            throw Error(Error::Kind::cancelled);
    };
    const QString inputPath = MediaAsset(input).localPath();
    const QString outputPath = MediaAsset(output).localPath();
    // This must stay ahead of the try block: its handler removes an empty output file, which here
    // would be the input itself.
    if (sameFile(inputPath, outputPath))
        throw Error(Error::Kind::outputIsInput, outputPath);
    const std::optional<MediaWriter::FileType> type = MediaWriter::fileTypeForPath(outputPath);
    if (!type)
        throw MediaWriterError(MediaWriterError::Kind::invalidSettings, QStringLiteral("no audio file type for %1").arg(outputPath));

    try {
        const Input source = openInput(input);
        const auto frames = std::size_t(source.frames);
        const auto channels = std::size_t(source.channels);
        const EffectSettings settings = settingsFor(effect);
        // Made once the input has been read through, or has given its
        // first block: an input that cannot be read leaves nothing written.
        std::optional<MediaWriter> writer;
        // Does nothing once the writer exists, so it can be called before every block and again at
        // the end.
        const auto openWriter = [&] {
            if (writer)
                return;
            MediaWriter::Options options;
            options.audio = outputSettings(*type, source);
            writer.emplace(outputPath, *type, options);
        };
        try {
            EffectChain chain(settings, source.sampleRate, source.channels);
            // The treated sound, written in blocks as it comes.
            std::vector<float> pending;
            pending.reserve(std::size_t(2 * kBlockFrames) * channels);
            std::size_t written = 0;
            // Sends whole blocks on and keeps the rest for the next call, unless `all` is set.
            // With 10000 frames pending it writes 4096 twice and keeps 1808; with `all` it writes
            // those too.
            const auto writeBlocks = [&](bool all) {
                std::size_t at = 0;
                const std::size_t ready = pending.size() / channels;
                while (ready - at >= std::size_t(kBlockFrames) || (all && at < ready)) {
                    throwIfCancelled();
                    const std::size_t block = std::min<std::size_t>(kBlockFrames, ready - at);
                    float* samples = pending.data() + at * channels;
                    chain.process(samples, block);
                    openWriter();
                    writer->appendAudio(samples, block);
                    at += block;
                    written += block;
                }
                // Erased once after the loop, so the remainder is moved to the front a single
                // time, however many blocks went out.
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at * channels));
            };
            if (settings.pitchCents != 0 && frames > 0) {
                // Pitch shifting takes two passes: the whole input is studied first, then
                // processed from the start with what was learnt. Both passes must get the same
                // blocks in the same order.
                TimePitchPasses pitch(source.sampleRate, source.channels, frames, {.pitchCents = settings.pitchCents});
                readInBlocks(source, [&](const float* block, std::size_t count, bool last) {
                    // The first pass writes nothing, so it never reaches the check in writeBlocks
                    // and needs its own.
                    throwIfCancelled();
                    pitch.study(block, count, last);
                });
                readInBlocks(source, [&](const float* block, std::size_t count, bool last) {
                    throwIfCancelled();
                    pitch.process(block, count, last, pending);
                    writeBlocks(last);
                });
            } else {
                readInBlocks(source, [&](const float* block, std::size_t count, bool last) {
                    pending.insert(pending.end(), block, block + count * channels);
                    writeBlocks(last);
                });
            }
            throwIfCancelled();
            // The result must be as long as the input, to the frame. Checking before finish()
            // turns a mismatch into a failed render, not a finished file of the wrong length.
            if (written != frames)
                throw MediaWriterError(MediaWriterError::Kind::encodeFailed, QStringLiteral("the effect changed the length"));
        } catch (const std::bad_alloc&) {
            throw Error(Error::Kind::renderBufferUnavailable);
        }
        // An input with no frames has written no block, so the writer may not exist until now.
        openWriter();
        writer->finish();
    } catch (...) {
        // The writer lives inside the try block and is already destroyed here, so its own clean-up
        // comes before this check for an empty file.
        removeEmptyOutput(outputPath);
        throw;
    }
    return output;
}

QFuture<QUrl> VoiceFX::renderInBackground(QUrl input, VoiceEffect effect, QUrl output)
{
    // Counted from now: a cancelAll while it waits for a worker stops it too.
    const uint64_t started = voiceRenderCancellations.load();
    // The URLs and the starting count are held by value, since the work may run after this call
    // has returned.
    return runOnWorker([input = std::move(input), effect, output = std::move(output), started] {
        return renderUnlessCancelled(input, effect, output, started);
    });
}

} // namespace olvo
