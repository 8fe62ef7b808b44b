#pragma once

#include "platform/capture/CameraSystem.h"

namespace olvo {

// The cameras of Video4Linux: every video capture device linked from the
// by-id folder, opened through libv4l2, which converts what the camera
// sends into a layout we read.
class V4l2CameraSystem : public CameraSystem {
public:
    // `byIdFolder` is where udev links the devices by their stable ids.
    explicit V4l2CameraSystem(QString byIdFolder = QStringLiteral("/dev/v4l/by-id"));

    // The links of the folder that name the first video node of a device
    // and lead to a device that captures video, sorted by id. A missing or
    // empty folder gives no cameras.
    std::vector<CameraDevice> cameras() const override;
    std::unique_ptr<CameraCapture> open(const CameraDevice& device, const OpenOptions& options,
        FrameHandler handler) override;

private:
    QString m_folder;
};

} // namespace olvo
