#pragma once

#include "streaming/beauty/BeautyFace.h"
#include "streaming/control/BeautySettings.h"
#include "streaming/scenes/VideoEffect.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace olvo {

// The face effects of the live picture: skin smoothing and teeth whitening,
// at the strengths of its settings, on the faces its last finished detection
// found. Detection runs on a thread of the effect's own, on the frame scaled
// to a quarter, at most once per detectionInterval and one at a time; frames
// never wait for it. The filter chain runs on the CPU on the thread that
// calls apply() (see BeautyFilters.h).
//
// apply() may be called from any thread, also from several at once;
// setSettings() from any other. Both touch the shared state only under the
// effect's lock and only to copy it.
class BeautyEffect : public VideoEffect {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Finds the faces of a frame scaled to a quarter; runs on the detection
    // thread. An exception counts as no faces.
    using FaceFinder = std::function<std::vector<BeautyFace>(const QImage& scaledFrame)>;

    // At most this often does a detection start: 1/6 s after the last one
    // finished.
    static constexpr double detectionInterval = 1.0 / 6.0;
    static constexpr double detectionScale = 0.25;

    // Finds faces with the face-detection (short range) and face-mesh
    // models, loaded on the detection thread at the first detection. Without
    // the models no face is ever found (and a warning is logged once).
    BeautyEffect();
    BeautyEffect(FaceFinder finder, Clock clock);
    // Waits for a running detection to end; a scheduled one is dropped.
    ~BeautyEffect() override;

    BeautyEffect(const BeautyEffect&) = delete;
    BeautyEffect& operator=(const BeautyEffect&) = delete;

    void setSettings(const BeautySettings& settings);
    BeautySettings settings() const;

    // The frame with the face effects, the same size; the frame itself when
    // both strengths are off (no detection is asked for then) or no face is
    // known yet.
    QImage apply(const QImage& frame) override;

    // The faces of the last finished detection (none at first).
    std::vector<BeautyFace> faces() const;
    bool isDetecting() const;
    // Blocks until no detection is scheduled or running.
    void waitForDetection() const;

private:
    void scheduleDetection(const QImage& frame);
    void runDetections();

    FaceFinder m_finder;
    Clock m_clock;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<BeautyFace> m_faces;
    BeautySettings m_settings;
    std::optional<std::chrono::steady_clock::time_point> m_lastDetection; // none: the distant past
    bool m_isDetecting = false;
    std::optional<QImage> m_pending; // the frame of a scheduled detection
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace olvo
