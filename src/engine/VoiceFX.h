#pragma once

#include "document/EffectEnums.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <stdexcept>

namespace olvo {

class TemporaryFiles;

// Applies one of the project's voice effects to an audio file, offline, and
// writes the result to a new file. Every effect runs the same chain: a pitch
// shift (Rubber Band; the tempo stays), a distortion stage and a reverb, set
// from a table by effect:
//
//   effect     pitch    distortion (wet share)                 reverb (wet share)
//   chipmunk   +700     -                                      -
//   deepVoice  -500     -                                      -
//   robot      -200     ring modulator at 50 Hz with a little  -
//                       drive, "speech waves" (60 %)
//   echo          0     -                                      large hall, 1.8 s (45 %)
//   megaphone     0     500-3,000 Hz band with hard drive,     -
//                       "cosmic interference" (40 %)
//   giant      -800     -                                      cathedral, 4.5 s (25 %)
//   helium    +1000     -                                      -
//
// The rendered file has the input's sample rate and channel count (at most
// two) and exactly its length in sample frames; its container follows the
// output's extension (.caf and .wav hold PCM: 16-bit for a 16-bit input,
// 32-bit float otherwise; .m4a and .mp4 hold AAC at 128 kbit/s).
//
// A render either completes the output or throws: on any failure the output
// file is deleted (what the render wrote, and the empty file made for it), so
// a cut-short file is never handed out as the result. There is no partial
// status to retry.
//
// The sound goes through the chain in blocks of 4,096 frames and is written
// as it comes, so a render holds a few blocks whatever the input's length:
// the process that renders an hour of mono sound at 48 kHz peaks at 52 MB
// for the echo and under 100 MB with the pitch shift (olvo-bench-voice-fx),
// where holding the sound whole took 4 GB. The pitch shift reads the input
// twice: once to study it whole, once to shift it.
//
// Each render owns all it uses; renders may run at once on several threads.
class VoiceFX {
public:
    class Error : public std::runtime_error {
    public:
        enum class Kind {
            renderBufferUnavailable, // no memory for the audio (the "VoiceFX" error −1)
            outputIsInput,           // the output would overwrite the input
            cancelled,               // cancelAll stopped the render
        };

        Error(Kind kind, const QString& detail = {});
        Kind kind() const { return m_kind; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
    };

    // A new empty output file for an effect in the temporary folder:
    // "fx-<effect>-<UUID>.caf". Throws TemporaryFileError.
    static QString makeOutputFile(VoiceEffect effect, const TemporaryFiles& files);

    // Renders `input` with `effect` into `output` and returns the file to
    // use: `input` itself for `none` (nothing is read or written), otherwise
    // `output` once it is complete. Runs on the calling thread (a worker:
    // never the GUI thread; see renderInBackground). Throws Error, and passes
    // on unchanged the errors of reading the input (MediaError) and of
    // writing the output (MediaWriterError).
    QUrl render(const QUrl& input, VoiceEffect effect, const QUrl& output) const;

    // The same on the shared pool of worker threads.
    static QFuture<QUrl> renderInBackground(QUrl input, VoiceEffect effect, QUrl output);

    // Stops every render asked for before (the program is quitting): each
    // throws Error(cancelled) when its stage in hand ends, leaving no
    // output. Renders asked for afterwards run as usual.
    static void cancelAll();

private:
    // `started`: the count of cancelAll calls when the render was asked for.
    static QUrl renderUnlessCancelled(const QUrl& input, VoiceEffect effect, const QUrl& output, uint64_t started);
};

} // namespace olvo
