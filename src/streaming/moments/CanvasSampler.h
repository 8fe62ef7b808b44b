#pragma once

#include "platform/livekit/MixerOutput.h"

#include <QImage>

#include <functional>
#include <mutex>
#include <optional>

namespace olvo {

// Small still pictures of the live stream: an output of the live mixer that
// lets through at most one composited frame per interval, scales it to a
// fixed height (keeping its aspect) and hands it to `onImage`, on the
// mixer's thread. Takes no sound.
class CanvasSampler : public MixerOutput {
public:
    using Clock = std::function<double()>; // seconds, monotonic

    // `clock` defaults to the steady clock.
    CanvasSampler(double interval, double height, Clock clock = {});

    // Receives each picture, on the thread that delivered the frame. Set it
    // before the sampler is added to a mixer; it is read without a lock.
    std::function<void(const QImage&)> onImage;

    double interval() const { return m_interval; }
    double height() const { return m_height; }

    void mixerVideoFrame(const BgraImage& frame, double time) override;
    // Only a frame the sampler takes is made a BgraImage.
    void mixerVideoPicture(const SharedPicture& picture, double time) override;
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;
    std::vector<int> mixerAudioTracks() const override { return {}; }

    // The frame scaled to `height` pixels high (the divisor at least one
    // pixel), premultiplied ARGB; null for an empty frame.
    static QImage scaledPicture(const BgraImage& frame, double height);

private:
    void sample(const BgraImage& frame);
    // Whether a frame arriving now is the first of a new interval; moves the
    // interval's start when it is.
    bool admit();

    const double m_interval;
    const double m_height;
    const Clock m_clock;
    std::mutex m_lock;
    std::optional<double> m_last; // when the last frame was let through
};

} // namespace olvo
