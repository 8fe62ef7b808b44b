#include "streaming/scenes/ScreenFeed.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/X11ScreenCapture.h"

namespace olvo {

namespace {

class RunningScreen : public CaptureFeed::Running {
public:
    explicit RunningScreen(std::unique_ptr<X11ScreenCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    void close() override { m_capture->stop(); }

private:
    std::unique_ptr<X11ScreenCapture> m_capture;
};

std::unique_ptr<CaptureFeed::Running> openScreen(const ScreenFeed::Target& target, double frameRate,
    const CaptureFeed::Deliver& deliver)
{
    X11ScreenCapture::Options options;
    options.target.kind = target.kind == ScreenFeed::Target::Kind::window ? X11ScreenCapture::Target::Kind::window
                                                                          : X11ScreenCapture::Target::Kind::display;
    options.target.id = target.id;
    options.rate = CaptureRate::fromFramesPerSecond(frameRate);
    options.threadLabel = ScreenFeed::queueLabel;
    try {
        return std::make_unique<RunningScreen>(std::make_unique<X11ScreenCapture>(options, deliver));
    } catch (const CaptureError& error) {
        if (error.kind() == CaptureError::Kind::notFound)
            throw ScreenFeed::Failure(ScreenFeed::Failure::Kind::notFound);
        throw;
    }
}

} // namespace

ScreenFeed::Failure::Failure(Kind kind)
    : CaptureFeed::Error(description(kind))
    , m_kind(kind)
{
}

QString ScreenFeed::Failure::description(Kind kind)
{
    switch (kind) {
    case Kind::notFound:
        return QStringLiteral("That display or window isn't available — it may have closed. Pick it again in the source's properties.");
    }
    return {};
}

ScreenFeed::ScreenFeed(Target target, double frameRate)
    : CaptureFeed([target, frameRate](const Deliver& deliver) { return openScreen(target, frameRate, deliver); })
    , m_target(target)
    , m_frameRate(frameRate)
{
}

} // namespace olvo
