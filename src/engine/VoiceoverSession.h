#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioRingBuffer.h"
#include "platform/media/MediaWriter.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

class QThread;

namespace olvo {

class TemporaryFiles;

// One running voiceover recording: the microphone (a PulseAudio source) into
// an AAC file, through a queue that the audio thread fills without waiting
// and a thread of its own ("com.olvo.voiceover-writer") that encodes and
// writes. Made on any thread; the recorder owns it.
class VoiceoverSession {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int64_t bitRate = 96000;

    // Why a session could not start.
    class StartError : public std::runtime_error {
    public:
        enum class Kind {
            noMicrophone, // no capture source could be opened: the stand-in for a refused permission
            cannotRecord, // the file or its writer could not be made
        };
        StartError(Kind kind, const QString& reason);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // Creates "voiceover-<UUID>.m4a" in `files`, opens the writer, starts the
    // capture of `device` (empty: the default source) and returns once the
    // sound server has confirmed that it records. Throws StartError; nothing
    // is left behind then.
    VoiceoverSession(const TemporaryFiles& files, const QString& device);
    // Stops and deletes the file unless finish() completed it.
    ~VoiceoverSession();

    VoiceoverSession(const VoiceoverSession&) = delete;
    VoiceoverSession& operator=(const VoiceoverSession&) = delete;

    const QString& path() const { return m_path; }
    // Seconds recorded so far.
    double duration() const;
    // The loudness of the latest 0.05 s, as RMS in decibels (0 at full scale).
    float averagePowerDecibels() const;
    bool isCapturing() const;

    // Stops recording and completes the file. Throws MediaWriterError (the
    // file is gone then).
    void finish();

private:
    void runWriter();
    void drain();
    void stopWriter();

    QString m_path;
    std::unique_ptr<MediaWriter> m_writer;
    AudioRingBuffer m_queue;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<QThread> m_writerThread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::optional<QString> m_writeFailure; // set by the writer thread
    std::atomic<int64_t> m_dropped{0};     // frames the queue had no room for
    bool m_finished = false;
};

} // namespace olvo
