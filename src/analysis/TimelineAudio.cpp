/*
 * Mixes a project's audio into one temporary WAV file and reads ranges of samples back from it.
 * The mix is rendered at 48 kHz, a second at a time, and each block is resampled to 16-bit samples
 * at the recogniser's rate before it is written. A guard owns the file during rendering; then the
 * TimelineAudio object takes it over and deletes it when destroyed.
 */
#include "analysis/TimelineAudio.h"

#include "analysis/CaptionError.h"
#include "engine/AssetLibrary.h"
#include "engine/CompositionBuilder.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechResampler.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace olvo {

namespace {

constexpr int mixRate = 48000;
constexpr qint64 headerBytes = 44;
// The mix is rendered a second at a time.
constexpr int64_t blockFrames = mixRate;

// WAV numbers are little-endian whatever the byte order of the computer.
void putLE32(char* at, uint32_t value) { qToLittleEndian(value, at); }
void putLE16(char* at, uint16_t value) { qToLittleEndian(value, at); }

// A WAV header for 16 kHz mono 16-bit samples.
QByteArray wavHeader(int64_t sampleCount)
{
    QByteArray header(headerBytes, '\0');
    char* h = header.data();
    const auto dataBytes = uint32_t(sampleCount * 2);
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header plus the data.
    // One second, 16000 samples, gives 32000 + 36 = 32036.
    putLE32(h + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1); // PCM
    putLE16(h + 22, 1); // mono
    putLE32(h + 24, SpeechRecognizer::sampleRate);
    putLE32(h + 28, SpeechRecognizer::sampleRate * 2);
    putLE16(h + 32, 2);
    putLE16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    putLE32(h + 40, dataBytes);
    return header;
}

// Deletes the file unless released.
struct FileGuard {
    QString path;
    ~FileGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// An empty block is no error, as the resampler may return no samples; a partial write is one.
void write(QFile& file, const std::vector<int16_t>& samples)
{
    const auto bytes = qint64(samples.size() * sizeof(int16_t));
    if (bytes > 0 && file.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes)
        throw CaptionError(CaptionError::Kind::failed, QStringLiteral("The timeline's sound cannot be written."));
}

} // namespace

bool TimelineAudio::hasAudio(const Project& project, const AssetLibrary* library)
{
    MediaComposition composition;
    // The composition is built only to look at its tracks and length; the mix is dropped and no
    // sound is rendered.
    CompositionBuilder::makeAudioMix(project, composition, library ? *library : AssetLibrary::shared());
    return !composition.tracks(MediaType::audio).empty() && composition.duration().seconds() > 0;
}

TimelineAudio TimelineAudio::render(const Project& project, const Options& options)
{
    const AssetLibrary& library = options.library ? *options.library : AssetLibrary::shared();
    auto composition = std::make_shared<MediaComposition>();
    AudioMix mix;
    try {
        mix = CompositionBuilder::makeAudioMix(project, *composition, library, options.stopToken);
    } catch (const CompositionBuilder::BuildError& error) {
        // Only a cancelled build changes its type here; other build errors reach the caller as
        // they are.
        if (error.kind() == CompositionBuilder::BuildError::Kind::cancelled)
            throw CaptionError(CaptionError::Kind::cancelled);
        throw;
    }
    const double duration = composition->duration().seconds();
    if (composition->tracks(MediaType::audio).empty() || !(duration > 0))
        throw CaptionError(CaptionError::Kind::noAudio);

    const TemporaryFiles& files = options.files ? *options.files : TemporaryFiles::shared();
    // From here on, any exception deletes the file. The guard is declared before the QFile, so the
    // file is closed by the time it is removed.
    FileGuard guard{files.createFile(QStringLiteral("captions"), QStringLiteral("wav"))};
    QFile file(guard.path);
    // This header only reserves its 44 bytes, since the number of samples is not known until the
    // resampler has finished.
    if (!file.open(QIODevice::WriteOnly) || file.write(wavHeader(0)) != headerBytes)
        throw CaptionError(CaptionError::Kind::failed, QStringLiteral("The timeline's sound cannot be written."));

    CompositionAudioRenderer renderer(composition, mix, CompositionAudioRenderer::Options{mixRate, {}});
    SpeechResampler resampler(mixRate, CompositionAudioRenderer::channelCount);
    const int64_t frames = renderer.frameCount();
    std::vector<float> block(size_t(blockFrames) * CompositionAudioRenderer::channelCount);
    int64_t written = 0;
    for (int64_t first = 0; first < frames; first += blockFrames) {
        if (options.stopToken.stop_requested())
            throw CaptionError(CaptionError::Kind::cancelled);
        // The last block may be shorter: 2.5 s are 120000 frames, read as 48000, 48000 and 24000.
        const int64_t count = std::min(blockFrames, frames - first);
        renderer.read(first, count, block.data());
        const std::vector<int16_t> samples = resampler.convert(block.data(), count);
        write(file, samples);
        written += int64_t(samples.size());
        if (options.progress)
            options.progress(double(first + count) / double(frames));
    }
    // The resampler may still hold the end of the sound. It has to be written and counted before
    // the final header is.
    const std::vector<int16_t> rest = resampler.finish();
    write(file, rest);
    written += int64_t(rest.size());
    // Flushing here lets a failed write of buffered data be reported as an error.
    if (!file.seek(0) || file.write(wavHeader(written)) != headerBytes || !file.flush())
        throw CaptionError(CaptionError::Kind::failed, QStringLiteral("The timeline's sound cannot be written."));
    file.close();

    // The new object must take the path before the guard's copy is cleared, or nothing would
    // delete the file.
    TimelineAudio audio(guard.path, written);
    guard.path.clear();
    return audio;
}

TimelineAudio::TimelineAudio(QString path, int64_t sampleCount)
    : m_path(std::move(path))
    , m_sampleCount(sampleCount)
{
}

// The source is left with an empty path, so its destructor does not delete the file that now
// belongs to this object.
TimelineAudio::TimelineAudio(TimelineAudio&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
    , m_sampleCount(other.m_sampleCount)
{
}

TimelineAudio::~TimelineAudio()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

double TimelineAudio::seconds() const
{
    return double(m_sampleCount) / SpeechRecognizer::sampleRate;
}

std::vector<int16_t> TimelineAudio::read(int64_t first, int64_t count) const
{
    // A range beyond the end is shortened, not refused: with 100 samples, asking for 50 from 90
    // gives 10. Each call opens the file anew, so reads share no position.
    first = std::clamp<int64_t>(first, 0, m_sampleCount);
    count = std::clamp<int64_t>(count, 0, m_sampleCount - first);
    std::vector<int16_t> samples(size_t(count), 0);
    QFile file(m_path);
    // Samples take 2 bytes each after the header, so sample 16000 starts at byte 44 + 32000 =
    // 32044.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(headerBytes + first * 2))
        throw CaptionError(CaptionError::Kind::failed, QStringLiteral("The timeline's sound cannot be read."));
    const qint64 bytes = count * 2;
    if (file.read(reinterpret_cast<char*>(samples.data()), bytes) != bytes)
        throw CaptionError(CaptionError::Kind::failed, QStringLiteral("The timeline's sound cannot be read."));
    return samples;
}

} // namespace olvo
