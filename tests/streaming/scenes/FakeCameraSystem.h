#pragma once

// A camera system for tests (no camera exists on the build machines): it
// lists the cameras it is given, opens them on request, delivers the frames
// the test hands it and tells whether any camera is still on.
#include "platform/capture/CameraSystem.h"
#include "platform/capture/CaptureError.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace olvo::test {

class FakeCameraSystem : public CameraSystem {
public:
    std::vector<CameraDevice> devices;
    // Thrown by the next opens when set.
    std::optional<CaptureError::Kind> openFailure;

    std::vector<CameraDevice> cameras() const override { return devices; }

    std::unique_ptr<CameraCapture> open(const CameraDevice& device, const OpenOptions& options,
        FrameHandler handler) override
    {
        {
            std::unique_lock lock(m_lock);
            ++m_opening;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_holdOpens; });
            --m_opening;
        }
        if (openFailure)
            throw CaptureError(*openFailure, device.name);
        std::lock_guard lock(m_lock);
        m_opened.push_back(device.id);
        m_threadLabel = options.threadLabel;
        m_handler = std::move(handler);
        ++m_camerasOn;
        return std::make_unique<Capture>(*this);
    }

    // Opens wait while held, until released.
    void holdOpens()
    {
        std::lock_guard lock(m_lock);
        m_holdOpens = true;
    }
    void releaseOpens()
    {
        std::lock_guard lock(m_lock);
        m_holdOpens = false;
        m_changed.notify_all();
    }
    bool waitUntilOpening()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_opening > 0; });
    }

    // A frame from the camera that is on; false when none is.
    bool sendFrame(std::shared_ptr<const BgraImage> frame)
    {
        FrameHandler handler;
        {
            std::lock_guard lock(m_lock);
            if (m_camerasOn == 0)
                return false;
            handler = m_handler;
        }
        handler(std::move(frame));
        return true;
    }

    int camerasOn() const { return m_camerasOn; }
    std::vector<QString> opened() const
    {
        std::lock_guard lock(m_lock);
        return m_opened;
    }
    QString threadLabel() const
    {
        std::lock_guard lock(m_lock);
        return m_threadLabel;
    }

private:
    class Capture : public CameraCapture {
    public:
        explicit Capture(FakeCameraSystem& system) : m_system(system) {}
        ~Capture() override { stop(); }
        void stop() override
        {
            if (m_stopped)
                return;
            m_stopped = true;
            std::lock_guard lock(m_system.m_lock);
            --m_system.m_camerasOn;
        }

    private:
        FakeCameraSystem& m_system;
        bool m_stopped = false;
    };

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holdOpens = false;
    int m_opening = 0;
    std::atomic<int> m_camerasOn = 0;
    std::vector<QString> m_opened;
    QString m_threadLabel;
    FrameHandler m_handler;
};

} // namespace olvo::test
