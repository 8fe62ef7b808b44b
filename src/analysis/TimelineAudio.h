#pragma once

#include "document/Project.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace olvo {

class AssetLibrary;
class TemporaryFiles;

// The mixed sound of a project's whole timeline as the speech recogniser
// hears it (16 kHz mono signed 16-bit), kept in a WAV file
// "captions-<UUID>.wav" of the program's private temporary folder. The file
// is deleted when the object goes, whatever ended the transcription.
class TimelineAudio {
public:
    struct Options {
        // Where asset IDs are looked up; null means AssetLibrary::shared().
        const AssetLibrary* library = nullptr;
        // Null means TemporaryFiles::shared().
        const TemporaryFiles* files = nullptr;
        std::stop_token stopToken;
        // How much of the timeline is written, 0…1.
        std::function<void(double)> progress;
    };

    // Whether the project has any sound to mix: a main-track clip or audio
    // clip whose media has sound. Throws as CompositionBuilder::makeAudioMix.
    static bool hasAudio(const Project& project, const AssetLibrary* library = nullptr);

    // Mixes and writes the timeline's sound; runs on the calling thread
    // (never the GUI thread). Throws CaptionError(noAudio) when there is no
    // sound or it lasts no time, CaptionError(cancelled) once a stop is
    // asked, and passes on the errors of the build, the media and the file.
    // Nothing stays behind when it throws.
    static TimelineAudio render(const Project& project, const Options& options);

    TimelineAudio(TimelineAudio&& other) noexcept;
    TimelineAudio& operator=(TimelineAudio&&) = delete;
    TimelineAudio(const TimelineAudio&) = delete;
    ~TimelineAudio();

    const QString& path() const { return m_path; }
    int64_t sampleCount() const { return m_sampleCount; }
    double seconds() const;
    // `count` samples from sample `first` on (fewer at the end).
    std::vector<int16_t> read(int64_t first, int64_t count) const;

private:
    TimelineAudio(QString path, int64_t sampleCount);

    QString m_path;
    int64_t m_sampleCount = 0;
};

} // namespace olvo
