/*
 * Opens a screen capture through the desktop's portal or straight from X11, whichever backend the
 * session calls for, and wraps it so that CaptureFeed can close either in the same way. The
 * constructor only stores an opener; the backend is chosen when that runs. Frames, trouble, the
 * end and a granted token travel back through the link.
 */
#include "streaming/scenes/ScreenFeed.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/PortalScreenCapture.h"
#include "platform/capture/X11ScreenCapture.h"

namespace olvo {

namespace {

// An X11 or a shared (portal) screen capture, running until closed.
template <typename Capture>
class RunningScreen : public CaptureFeed::Running {
public:
    explicit RunningScreen(std::unique_ptr<Capture> capture)
        : m_capture(std::move(capture))
    {
    }
    // Stops the capture but keeps the object, which goes with this wrapper.
    void close() override { m_capture->stop(); }

private:
    std::unique_ptr<Capture> m_capture;
};

std::unique_ptr<CaptureFeed::Running> openSharedScreen(const ScreenFeed::Target& target, double frameRate,
    const std::optional<QString>& restoreToken, const CaptureFeed::Link& link)
{
    PortalScreenCapture::Options options;
    options.kind = target.kind == ScreenFeed::Target::Kind::window ? PortalScreenCapture::Kind::window
                                                                   : PortalScreenCapture::Kind::display;
    options.rate = CaptureRate::fromFramesPerSecond(frameRate);
    options.threadLabel = ScreenFeed::queueLabel;
    options.restoreToken = restoreToken;
    options.stopping = link.stopping;
    options.onProblem = link.trouble;
    // Copied for the callback, which may run after the link reference is gone.
    auto ended = link.ended;
    auto capture = std::make_unique<PortalScreenCapture>(options, link.deliver,
        [ended](const CaptureError& error) { ended(QString::fromUtf8(error.what())); });
    // Known once the capture is constructed; handing it on lets a later start skip the picker. An
    // empty token is not reported.
    if (!capture->restoreToken().isEmpty())
        link.granted(capture->restoreToken());
    return std::make_unique<RunningScreen<PortalScreenCapture>>(std::move(capture));
}

std::unique_ptr<CaptureFeed::Running> openScreen(const ScreenFeed::Target& target, double frameRate,
    const std::optional<QString>& restoreToken, const CaptureFeed::Link& link)
{
    if (screenCaptureBackend() == ScreenCaptureBackend::portal)
        return openSharedScreen(target, frameRate, restoreToken, link);
    const CaptureFeed::Deliver& deliver = link.deliver;
    X11ScreenCapture::Options options;
    options.target.kind = target.kind == ScreenFeed::Target::Kind::window ? X11ScreenCapture::Target::Kind::window
                                                                          : X11ScreenCapture::Target::Kind::display;
    // The restore token plays no part on this path: the id alone names the target.
    options.target.id = target.id;
    options.rate = CaptureRate::fromFramesPerSecond(frameRate);
    options.threadLabel = ScreenFeed::queueLabel;
    try {
        return std::make_unique<RunningScreen<X11ScreenCapture>>(std::make_unique<X11ScreenCapture>(options, deliver));
    } catch (const CaptureError& error) {
        // Only a missing target gets the feed's own failure, with its advice to the user; other
        // errors go on unchanged.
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

// Static, as the constructor needs the text for its base class before the object exists.
QString ScreenFeed::Failure::description(Kind kind)
{
    switch (kind) {
    case Kind::notFound:
        return QStringLiteral("That display or window isn't available — it may have closed. Pick it again in the source's properties.");
    }
    return {};
}

// The opener captures the parameters, not the members: the base class is built first, when
// m_target and m_frameRate do not exist yet. Each opening thus uses the values given here, the
// token included.
ScreenFeed::ScreenFeed(Target target, double frameRate, std::optional<QString> restoreToken)
    : CaptureFeed(LinkedOpener([target, frameRate, restoreToken](const Link& link) {
        return openScreen(target, frameRate, restoreToken, link);
    }))
    , m_target(target)
    , m_frameRate(frameRate)
{
}

} // namespace olvo
