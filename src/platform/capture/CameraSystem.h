#pragma once

#include "platform/gpu/BgraImage.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace olvo {

// A camera the system offers.
struct CameraDevice {
    QString id;   // stable unique id (the name under /dev/v4l/by-id)
    QString name; // the name the device gives itself
    QString path; // the device node
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// One running camera capture: frames flow from creation until stop().
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    // Ends the capture and closes the device (the camera's light goes off);
    // no frame is delivered after it returns. Idempotent.
    virtual void stop() = 0;
};

// The cameras of the machine, and the way to open one. The live scenes see
// cameras only through this, so that tests can stand in a camera of their
// own where no camera exists.
class CameraSystem {
public:
    // Runs on the capture thread; must return quickly.
    using FrameHandler = std::function<void(std::shared_ptr<const BgraImage>)>;

    struct OpenOptions {
        QString threadLabel = QStringLiteral("com.olvo.capture.camera");
    };

    virtual ~CameraSystem() = default;
    // The cameras present now, in a stable order; the first is the default.
    virtual std::vector<CameraDevice> cameras() const = 0;
    // Opens `device` and starts capturing BGRA frames into `handler`.
    // Throws CaptureError: notFound when the device has gone, cannotOpen
    // when it cannot be opened or started (busy, not allowed, no format we
    // can read).
    virtual std::unique_ptr<CameraCapture> open(const CameraDevice& device, const OpenOptions& options,
        FrameHandler handler) = 0;
};

} // namespace olvo
