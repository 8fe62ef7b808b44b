#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/MixerOutput.h"
#include "platform/livekit/ScreenObject.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace olvo::test {

// The kind of the MixerError that `call` throws (a test failure when it
// throws none).
template <typename Call>
MixerError::Kind errorKindOf(Call call)
{
    try {
        call();
    } catch (const MixerError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MixerError";
    return MixerError::Kind::invalidChild;
}

// A picture of one colour (premultiplied: QColor's components scaled by its alpha).
QImage solidImage(QSize size, const QColor& colour);

// The premultiplied BGRA pixel of a colour.
Bgra bgraOf(const QColor& colour);

// A screen object that hands in the image it holds whenever it is asked,
// and counts the asks; with `answer` none it answers none.
class ImageObject : public ScreenObject {
public:
    explicit ImageObject(QImage image = {});

    void setImage(QImage image) { m_image = std::move(image); }
    // Whether it hands in its image when asked, or none (the screen then
    // keeps the last picture).
    void setAnswering(bool answering) { m_answer = answering; }
    int asks() const { return m_asks; }

protected:
    std::optional<ScreenImage> makeImage(GpuContext& context) override;

private:
    QImage m_image;
    bool m_answer = true;
    int m_asks = 0;
};

// A mixer output that remembers what it was handed.
class RecordingOutput : public MixerOutput {
public:
    explicit RecordingOutput(std::vector<int> tracks = {255});

    void mixerVideoFrame(const BgraImage& frame, double time) override;
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;
    std::vector<int> mixerAudioTracks() const override { return m_tracks; }

    struct AudioBlock {
        std::vector<float> samples;
        double time = 0;
    };
    std::vector<double> frameTimes() const;
    std::optional<Bgra> lastFramePixel(int x, int y) const;
    std::vector<AudioBlock> audio(int track) const;
    std::size_t frameCount() const;
    QSize lastFrameSize() const;

private:
    std::vector<int> m_tracks;
    mutable std::mutex m_mutex;
    std::vector<double> m_frameTimes;
    BgraImage m_lastFrame;
    std::map<int, std::vector<AudioBlock>> m_audio;
};

} // namespace olvo::test
