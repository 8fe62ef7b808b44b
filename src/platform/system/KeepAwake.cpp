/*
 * Keeps the machine awake for as long as the object returned by hold() lives. It first asks the
 * session's screen saver service, then falls back to an inhibitor lock from logind, and returns
 * null if neither grants one. The object carries either a cookie or a file descriptor, and its
 * destructor gives back whichever it has.
 */
#include "platform/system/KeepAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace olvo {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// Each call blocks its caller, so two unanswered ones add up to about 4 s.
constexpr int callTimeoutMs = 2000;

} // namespace

std::unique_ptr<KeepAwake> KeepAwake::hold(const QString& reason)
{
    std::unique_ptr<KeepAwake> held(new KeepAwake);
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("Olvo Studio") << reason;
        const QDBusReply<unsigned> reply = session.call(call, QDBus::Block, callTimeoutMs);
        // A cookie of 0 counts as a refusal, because the destructor reads 0 as nothing to give
        // back.
        if (reply.isValid() && reply.value() != 0) {
            held->m_cookie = reply.value();
            return held;
        }
    }
    const QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << QStringLiteral("Olvo Studio") << reason << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = system.call(call, QDBus::Block, callTimeoutMs);
        if (reply.isValid() && reply.value().isValid()) {
            // The reply's descriptor closes with it: keep a copy of our own.
            held->m_fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            // The lock lasts while any copy of the descriptor is open; close-on-exec keeps
            // programs started later from holding it too.
            if (held->m_fd >= 0)
                return held;
        }
    }
    return nullptr;
}

KeepAwake::~KeepAwake()
{
    if (m_cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << m_cookie;
        // Sent without waiting for an answer, so destruction does not block on the service.
        QDBusConnection::sessionBus().send(call);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace olvo
