#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace olvo {

// One PipeWire stream of a screen-sharing session: the node to read and
// what the desktop says about it ("size", "position", "source_type").
struct PortalStream {
    quint32 nodeId = 0;
    QVariantMap properties;
};
using PortalStreams = QList<PortalStream>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream);

// The desktop's screen-sharing portal (org.freedesktop.portal.ScreenCast on
// the session bus): it asks the user with the desktop's own picker which
// display or window to share, and hands back a PipeWire stream of it.
//
// Every call blocks its thread (never the GUI thread) until the desktop
// answers; the user may take as long as they like in the picker, so each
// wait also ends when `stopping` says so, and when the portal leaves the
// bus. The steps that show no picker end after the request's stepTimeout.
// Every answer's type is checked before it is read (ScreenCastReply).
namespace ScreenCastPortal {

inline constexpr const char* service = "org.freedesktop.portal.Desktop";
inline constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* interface = "org.freedesktop.portal.ScreenCast";

// The portal's source types and cursor modes (bit values).
enum SourceType : quint32 { monitor = 1, window = 2 };
enum CursorMode : quint32 { hiddenCursor = 1, embeddedCursor = 2, cursorMetadata = 4 };

struct Request {
    SourceType type = monitor;
    // Whether the shared picture should show the pointer.
    bool showPointer = true;
    // A permission to share the same thing again without asking, from an
    // earlier session; may be refused by the desktop, which then asks.
    std::optional<QString> restoreToken;
    // How long the desktop may take for a step that shows nobody a picker
    // (creating the session, choosing, opening the PipeWire connection).
    std::chrono::milliseconds stepTimeout {10000};
};

struct Grant {
    QString sessionHandle;
    PortalStream stream;
    // The pointer comes as metadata beside the picture (drawn by us), not
    // in it.
    bool pointerAsMetadata = false;
    // The permission to use next time (each one is good for one start);
    // empty when the desktop gives none, or one that is no plain token.
    QString restoreToken;
    int pipeWireFd = -1; // owned by the receiver
};

// Registers the D-Bus types above once per process.
void registerTypes();

// Creates a session, lets the user pick (or restores the earlier pick),
// starts it and opens its PipeWire connection. Throws CaptureError:
// noPortal without a session bus or portal, notShareable when the portal
// cannot share that kind of source (windows, say), cancelled when the
// user closed the picker, declined when the desktop refused,
// captureFailed for other failures (an answer of another type, a step
// without an answer in time, a portal that quit, and when `stopping` ended
// the wait).
Grant open(const Request& request, const std::function<bool()>& stopping);

// Ends a session that open() returned; the desktop stops sharing. Does not
// wait for an answer.
void close(const QString& sessionHandle);

} // namespace ScreenCastPortal

} // namespace olvo

Q_DECLARE_METATYPE(olvo::PortalStream)
