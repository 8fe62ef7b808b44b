#pragma once

#include "platform/livekit/MixerOutput.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <mutex>

namespace olvo {

// A mixer output that keeps the latest composited frame for a plain widget
// to paint. The mixer hands it frames on the screen actor; frameAvailable()
// reaches the object's own thread (the GUI thread) through its event queue,
// at most one at a time: frames that arrive while one is waiting only
// replace the picture it will find. It takes no audio.
class MixerPreview : public QObject, public MixerOutput {
    Q_OBJECT

public:
    explicit MixerPreview(QObject* parent = nullptr);
    ~MixerPreview() override;

    // The latest frame (premultiplied ARGB32, the screen's size); a null
    // image before the first. Any thread.
    QImage latestFrame() const;

    void mixerVideoFrame(const BgraImage& frame, double time) override;
    // Keeps the mixer's shared copy of the frame: no copy of its own.
    void mixerVideoPicture(const SharedPicture& picture, double time) override;
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;
    std::vector<int> mixerAudioTracks() const override { return {}; }

signals:
    void frameAvailable();

private:
    void announce();

    mutable std::mutex m_mutex;
    QImage m_latest;
    std::atomic<bool> m_signalWaiting {false};
};

} // namespace olvo
