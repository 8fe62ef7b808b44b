#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace olvo {

class TemporaryFiles;
class VoiceoverSession;

// Records the microphone into an audio file while the user speaks over the
// timeline, and publishes the input level for the sound panel's meter.
// Lives on the GUI thread.
//
// The file: "voiceover-<UUID>.m4a" in the program's temporary folder, AAC at
// 44,100 Hz, one channel, 96 kbit/s. It stays for the clip made from it; a
// recording of 0.1 s or less is deleted when it stops.
//
// On Linux there is no permission prompt for the microphone: when no capture
// source can be opened (no sound server, no such source, the server refuses
// the stream), `permissionDenied` becomes true, the stand-in for a refusal.
class VoiceoverRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY permissionDeniedChanged)

public:
    struct Options {
        QString device;                       // the source; empty: the server's default source
        const TemporaryFiles* files = nullptr; // null: the program's temporary folder
    };

    struct Recording {
        QUrl url;
        double duration = 0; // seconds
    };

    explicit VoiceoverRecorder(QObject* parent = nullptr);
    VoiceoverRecorder(Options options, QObject* parent = nullptr);
    // A recording still running is dropped and its file deleted.
    ~VoiceoverRecorder() override;

    bool isRecording() const { return m_isRecording; }
    float level() const { return m_level; }
    bool permissionDenied() const { return m_permissionDenied; }

    // Starts recording; true once the sound server records into the new
    // file. Opens the capture off the GUI thread and continues on it. False,
    // with nothing left behind, when no source can be opened
    // (`permissionDenied` then becomes true), when the file or its writer
    // cannot be made ("Voiceover start failed: " and the reason on the
    // standard output), or while a recording runs or starts already.
    QCoro::Task<bool> start();

    // Stops the recording and returns its file and length in seconds, or
    // nothing: without a running recording, for a recording of 0.1 s or
    // less (its file is deleted), or when the file could not be completed.
    std::optional<Recording> stop();

    // While `permissionDenied`, looks again, off the GUI thread, for the
    // source a recording would open (the named one, or any microphone when
    // none is named); once it is there, `permissionDenied` becomes false.
    QCoro::Task<> lookForMicrophone();

    // The meter's reading of an average power in decibels: −50 dB and below
    // read 0, −25 dB reads 0.5, 0 dB and above read 1.
    static float levelForDecibels(float decibels);

signals:
    void isRecordingChanged(bool isRecording);
    void levelChanged(float level);
    void permissionDeniedChanged(bool permissionDenied);

private:
    void setRecording(bool recording);
    void setLevel(float level);
    void updateLevel();

    Options m_options;
    bool m_isRecording = false;
    float m_level = 0;
    bool m_permissionDenied = false;
    bool m_starting = false;
    bool m_looking = false;
    std::unique_ptr<VoiceoverSession> m_session;
    QTimer m_levelTimer;
};

} // namespace olvo
