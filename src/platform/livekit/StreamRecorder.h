#pragma once

#include "platform/livekit/MixerOutput.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace olvo {

// A mixer output that records what it receives (the composited pictures and
// the mix of all tracks, 255) into a fragmented MP4 file: H.264 (High,
// constant quality, a key frame at least every 2 s) of the first picture's
// size and AAC at 48,000 Hz in stereo. Every fragment reaches the file
// whole, so the file can be read up to its last fragment while it grows,
// and still after the program dies.
//
// The recording's clock starts at its first picture. Encoding runs on two
// threads of the recorder's own: when the video encoder falls behind,
// pictures are dropped (and counted); audio its queue cannot take becomes
// silence. Pictures of another size (the mixer's size changed) are
// letterboxed into the first size.
class StreamRecorder : public MixerOutput {
public:
    StreamRecorder();
    // A recording still running stops where it is: its file keeps what has
    // reached it.
    ~StreamRecorder() override;

    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    // How long a fragment lasts at least (it ends at the next key frame),
    // for the recordings started from now on. 10 s unless set. Throws
    // StreamRecorderError (invalidInterval) for anything but a positive
    // number of seconds up to an hour.
    void setMovieFragmentInterval(double seconds);
    double movieFragmentInterval() const;

    // Starts recording into a new file at `path`. With a frame size (the
    // mixer's), the file, its encoders and its header are made here, before
    // the first picture, and the pictures take that size; without, at the
    // first picture, which gives the size. Throws StreamRecorderError:
    // alreadyRecording, fileExists (anything at the path is left alone),
    // cannotWrite (the file cannot be created or its encoders opened; no
    // file is left).
    void startRecording(const QString& path, QSize frameSize = {});
    // Writes what is still queued, completes the file and returns its path.
    // A recording that never received a picture leaves its file empty.
    // Throws StreamRecorderError: notRecording, cannotWrite (the file could
    // not be written; what reached it stays).
    QString stopRecording();
    bool isRecording() const;

    // Pictures of the current (or last) recording dropped because the video
    // encoder fell behind.
    int64_t droppedFrames() const { return m_droppedFrames.load(); }

    void mixerVideoFrame(const BgraImage& frame, double time) override;
    void mixerVideoPicture(const SharedPicture& picture, double time) override;
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;

private:
    struct Recording;

    std::shared_ptr<Recording> current() const;

    mutable std::mutex m_lock;
    double m_fragmentInterval = 10;
    std::shared_ptr<Recording> m_recording;
    std::atomic<int64_t> m_droppedFrames{0};
};

} // namespace olvo
