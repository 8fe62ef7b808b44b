#pragma once

#include "document/Project.h"
#include "engine/AssetLibrary.h"
#include "platform/media/VideoComposition.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace olvo {

// Writes a project to an MP4 file: builds its composition, reads it back
// frame by frame through the same GPU compositor as the preview (without
// the canvas's live transforms) and through its audio mix, and pumps the
// pictures and the sound into the writer, each on a thread of its own
// ("com.olvo.export.video", "com.olvo.export.audio") at the writer's pace.
// One Exporter serves one export; the caller keeps it while the export runs
// so that cancel() can reach it.
//
// The file: H.264 (libx264, profile High) of the render size, at the
// project's frame rate, with an average bit rate of width × height × 2, 4
// or 8 bits per second by quality; and, when the composition has sound, AAC
// at 44,100 Hz in stereo and 128 kbit/s. No other track, no metadata.
//
// A file standing at the destination is removed first. The file is written
// under a hidden name of its own in the destination's folder (".<start of
// name>.partial-XXXXXX") and takes the destination's name only once
// complete, so that a process ended mid-way leaves nothing under that name.
// An export that fails or is cancelled leaves no file at the destination and
// deletes its partial file; partial files of that destination that a process
// ended mid-way left behind are removed when the next export to it starts. A project with media that cannot be read is not
// exported without it: the export fails with the builder's error naming the
// file.
class Exporter {
public:
    enum class Quality { standard, high, max };

    class ExportError : public std::runtime_error {
    public:
        enum class Kind {
            failed,        // reading or writing failed, or the file could not be completed
            noVideoOutput, // the composition has no picture to read
            cancelled,     // the export was cancelled
        };

        // `underlying`: the words of the failure beneath, when there is one;
        // it is then the error's text.
        explicit ExportError(Kind kind, const QString& underlying = {});
        Kind kind() const { return m_kind; }
        const QString& underlying() const { return m_underlying; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
        QString m_underlying;
    };

    struct Options {
        // The compositor; the GPU compositor (no live transforms) when unset.
        VideoComposition::CompositorFactory compositor;
        // Where asset IDs are looked up; null means AssetLibrary::shared().
        const AssetLibrary* library = nullptr;
        // libx264's speed/size trade-off.
        QString preset = QStringLiteral("veryfast");
        // Frames decoded and rendered ahead of the encoder, per stage.
        int aheadFrames = 3;
        // Compositors rendering frames side by side, each on a thread and
        // with a context of its own.
        int renderers = 2;
    };

    // Receives the fraction done (0 … 1) before each picture is written, on
    // the video pump's thread.
    using ProgressHandler = std::function<void(double fraction)>;

    static constexpr int audioSampleRate = 44100;
    static constexpr int audioChannels = 2;
    static constexpr int64_t audioBitRate = 128000;
    static constexpr const char* videoPumpLabel = "com.olvo.export.video";
    static constexpr const char* audioPumpLabel = "com.olvo.export.audio";

    Exporter();
    explicit Exporter(Options options);
    // Cancels an export still running (it then ends with `cancelled`).
    ~Exporter();

    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Runs the export on the shared pool of worker threads; the future
    // carries the destination, or the error: the composition builder's
    // errors and those of creating the writer (MediaWriterError) unchanged,
    // ExportError for the rest.
    QFuture<QUrl> exportProject(const Project& project, const QUrl& destination, Quality quality,
        ProgressHandler onProgress = {});
    // The same on the calling thread (never the GUI thread).
    QUrl exportNow(const Project& project, const QUrl& destination, Quality quality,
        const ProgressHandler& onProgress = {});

    // Callable from any thread at any time, without waiting: the pumps stop
    // at their next sample, reading stops, and the export ends with
    // `cancelled` (also when it has not reached the pumps yet).
    void cancel();
    bool isCancelled() const;

    // Deletes the partial files of every export this process is writing
    // now, without waiting for the exports: for a process that ends before
    // they can stop. Callable from any thread.
    static void removePartialFiles();

    // Bits per second: render width × render height × 2, 4 or 8, truncated;
    // 0 (the encoder's own quality) for a size that is not a positive number.
    static int64_t averageBitRate(const Size& renderSize, Quality quality);

private:
    struct State;
    static QUrl run(State& state, const Project& project, const QUrl& destination, Quality quality,
        const ProgressHandler& onProgress);

    std::shared_ptr<State> m_state;
};

} // namespace olvo
