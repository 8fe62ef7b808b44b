/*
 * Captures a screen or window through the desktop portal, and decides whether a session needs the
 * portal at all. The constructor first has ScreenCastPortal open a session and then gives the
 * granted PipeWire descriptor and node to a PipeWireScreenStream, which delivers the pictures. The
 * session handle is kept so that the session can be closed after the stream, both on stop() and
 * when the stream fails to start.
 */
#include "platform/capture/PortalScreenCapture.h"

#include "platform/capture/PipeWireScreenStream.h"
#include "platform/capture/ScreenCastPortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

// Last: the X headers define macros (Status, Bool) that Qt's headers trip over.
#include "platform/capture/X11Connection.h"

namespace olvo {

struct PortalScreenCapture::State {
    QString sessionHandle;
    QString restoreToken;
    std::unique_ptr<PipeWireScreenStream> stream;
};

PortalScreenCapture::PortalScreenCapture(Options options, FrameHandler onFrame, EndHandler onEnd)
    : m_state(std::make_unique<State>())
{
    ScreenCastPortal::Request request;
    request.type = options.kind == Kind::window ? ScreenCastPortal::window : ScreenCastPortal::monitor;
    request.showPointer = options.showPointer;
    request.restoreToken = options.restoreToken;
    request.stepTimeout = options.portalStepTimeout;
    // Throws before anything is stored when no grant comes, so there is no session to close on
    // that path.
    ScreenCastPortal::Grant grant = ScreenCastPortal::open(request, options.stopping);
    m_state->sessionHandle = grant.sessionHandle;
    m_state->restoreToken = grant.restoreToken;

    PipeWireScreenStream::Options streamOptions;
    streamOptions.fd = grant.pipeWireFd;
    streamOptions.nodeId = grant.stream.nodeId;
    streamOptions.rate = options.rate;
    streamOptions.threadLabel = options.threadLabel;
    streamOptions.maxLongSide = options.maxLongSide;
    // With the pointer embedded in the picture there is nothing to draw.
    streamOptions.drawPointer = options.showPointer && grant.pointerAsMetadata;
    streamOptions.stopping = options.stopping;
    streamOptions.onProblem = options.onProblem;
    try {
        // The stream takes over the descriptor, so it is not closed here.
        m_state->stream = std::make_unique<PipeWireScreenStream>(streamOptions, std::move(onFrame), std::move(onEnd));
    } catch (...) {
        // The destructor will not run after this exception, and the session would otherwise stay
        // open.
        ScreenCastPortal::close(m_state->sessionHandle);
        throw;
    }
}

PortalScreenCapture::~PortalScreenCapture()
{
    stop();
}

void PortalScreenCapture::stop()
{
    // The stream goes first, so that closing the session is not reported to the end handler as
    // sharing that ended by itself.
    if (m_state->stream)
        m_state->stream->stop();
    ScreenCastPortal::close(m_state->sessionHandle);
    m_state->sessionHandle.clear();
}

QString PortalScreenCapture::restoreToken() const
{
    return m_state->restoreToken;
}

namespace {

// Needs a working session bus.
bool hasPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QString::fromLatin1(ScreenCastPortal::service);
    if (bus.interface()->isServiceRegistered(name))
        return true;
    // A portal that is not running yet still counts if the bus can start it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

// XWayland announces itself by an X extension of that name; an X server that can't be reached
// counts as not XWayland.
bool isXWayland()
{
    try {
        X11Connection x;
        int opcode = 0;
        int event = 0;
        int error = 0;
        return XQueryExtension(x.display(), "XWAYLAND", &opcode, &event, &error);
    } catch (const CaptureError&) {
        return false;
    }
}

} // namespace

ScreenCaptureBackend screenCaptureBackend()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return ScreenCaptureBackend::portal;
    // The cheap check of the environment comes first, so the X server and the bus are asked only
    // when there is a display.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && isXWayland() && hasPortal())
        return ScreenCaptureBackend::portal;
    return ScreenCaptureBackend::x11;
}

} // namespace olvo
