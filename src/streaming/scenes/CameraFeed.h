#pragma once

#include "streaming/scenes/CaptureFeed.h"

#include <QString>

#include <memory>
#include <optional>

namespace olvo {

class CameraSystem;

// Captures one camera. The camera's frames arrive, and its device opens
// and closes, on the feed's own thread "com.brenwick.olvo.scene.camera".
class CameraFeed : public CaptureFeed {
public:
    // The feed's own failure: no camera at all.
    class Failure : public CaptureFeed::Error {
    public:
        enum class Kind { noCamera };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
    };

    static inline const QString queueLabel = QStringLiteral("com.brenwick.olvo.scene.camera");

    // `deviceID` names the wanted camera (CameraDevice::id); none, or an id
    // no camera has, means the default camera (the first the system lists).
    // Nothing is opened yet.
    CameraFeed(std::optional<QString> deviceID, std::shared_ptr<CameraSystem> cameras);

    const std::optional<QString>& deviceID() const { return m_deviceID; }

    // start() fails with Failure (noCamera) when there is no camera, and
    // with CaptureError (cannotOpen: busy, not allowed) when the camera
    // cannot be opened.

private:
    std::optional<QString> m_deviceID;
};

} // namespace olvo
