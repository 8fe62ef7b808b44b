/*
 * Supplies CaptureFeed with the function that opens a camera; the base class does the rest. The
 * constructor only stores that function. When a start runs it, openCamera() picks a device and
 * wraps its capture in a RunningCamera, through which the feed later stops it.
 */
#include "streaming/scenes/CameraFeed.h"

#include "platform/capture/CameraSystem.h"

#include <algorithm>

namespace olvo {

namespace {

class RunningCamera : public CaptureFeed::Running {
public:
    explicit RunningCamera(std::unique_ptr<CameraCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    void close() override { m_capture->stop(); }

private:
    std::unique_ptr<CameraCapture> m_capture;
};

std::unique_ptr<CaptureFeed::Running> openCamera(CameraSystem& system, const std::optional<QString>& deviceID,
    const CaptureFeed::Deliver& deliver)
{
    // Listed at each opening, so a camera connected after the feed was made can be found.
    const std::vector<CameraDevice> cameras = system.cameras();
    auto chosen = cameras.end();
    if (deviceID)
        chosen = std::find_if(cameras.begin(), cameras.end(), [&](const CameraDevice& d) { return d.id == *deviceID; });
    // Covers both no id and an unknown id. For an empty list begin() equals end(), so the same
    // test below then means there is no camera at all.
    if (chosen == cameras.end())
        chosen = cameras.begin();
    if (chosen == cameras.end())
        throw CameraFeed::Failure(CameraFeed::Failure::Kind::noCamera);
    CameraSystem::OpenOptions options;
    options.threadLabel = CameraFeed::queueLabel;
    return std::make_unique<RunningCamera>(system.open(*chosen, options, deliver));
}

} // namespace

CameraFeed::Failure::Failure(Kind kind)
    : CaptureFeed::Error(description(kind))
    , m_kind(kind)
{
}

QString CameraFeed::Failure::description(Kind kind)
{
    switch (kind) {
    case Kind::noCamera:
        return QStringLiteral("That camera isn't connected.");
    }
    return {};
}

// The base is initialised first, so the lambda copies deviceID before the member moves from it.
// The lambda also shares ownership of the camera system, keeping it alive for a later start.
CameraFeed::CameraFeed(std::optional<QString> deviceID, std::shared_ptr<CameraSystem> cameras)
    : CaptureFeed([cameras, deviceID](const Deliver& deliver) { return openCamera(*cameras, deviceID, deliver); })
    , m_deviceID(std::move(deviceID))
{
}

} // namespace olvo
