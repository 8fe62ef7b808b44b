/*
 * Plays the desktop's side of a screen-sharing session over D-Bus, on a thread and a named
 * connection of its own, so that it can answer while the test's thread blocks. The constructor
 * starts that thread and exports the object and the service name from it; the destructor withdraws
 * both there before the thread stops. Incoming calls reach handleMessage(), which lets the
 * interceptor look at ScreenCast calls first and then answers from State. The test's thread
 * changes and reads the same State through the setters and getters, under its one mutex.
 */
#include "support/screencast/FakeScreenCastPortal.h"

#include "platform/capture/ScreenCastPortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>

namespace olvo::test {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Turns a unique bus name into the form portal object paths use: ":1.42" becomes "1_42". Colons
// and dots are not allowed in a D-Bus object path.
QString escapedSender(QString sender)
{
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// A new connection to the test services' PipeWire, as a portal opens one
// for the program it shares with.
int connectToPipeWire()
{
    const QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
    // pipewire-0 is the default socket name of a PipeWire daemon.
    const QByteArray path = dir + "/pipewire-0";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left out of the copy, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Caller ":1.42" with token "t1" gets /org/freedesktop/portal/desktop/request/1_42/t1. The caller
// can work out the same path, and so listen for the Response before it makes the call.
QString requestPathOf(const QDBusMessage& call, const QString& token)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(escapedSender(call.service()), token);
}

} // namespace

struct FakeScreenCastPortal::State {
    mutable QMutex lock;
    std::uint32_t node = 0;
    // Response codes indexed by the value of Step: 0 createSession, 1 selectSources, 2 start.
    unsigned answers[3] = {0, 0, 0};
    unsigned sourceTypes = 3;
    unsigned version = 4;
    QVariantMap lastSelection;
    QStringList tokens;
    int closed = 0;
    int started = 0;

    FakeScreenCastPortal::Interceptor interceptor;
    // Empty means that Start numbers its tokens itself.
    std::optional<QString> tokenToHandOut;

    QThread thread;
    // The target of the invokeMethod calls that run setup and teardown on the portal's thread.
    QObject anchor; // lives on the portal's thread
    QString connectionName;
};

namespace {

// Receives the raw messages for the portal's path and the paths below it, so sessions and requests
// need no objects of their own. It keeps only a plain pointer to State, which therefore has to
// outlive the portal's thread.
class PortalObject : public QDBusVirtualObject {
public:
    explicit PortalObject(FakeScreenCastPortal::State* state, const QString& connectionName)
        : m_state(state)
        , m_connectionName(connectionName)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // Answers in the two steps of a portal request: first the method reply with the request's
    // path, then the Response signal on that path with the code and results. Both go out on one
    // connection, so the caller receives them in this order.
    void respond(const QDBusMessage& message, const QDBusConnection& connection, const QString& token, unsigned code,
        const QVariantMap& results)
    {
        const QString request = requestPathOf(message, token);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Targeted at the caller's unique name, so other clients on the bus don't receive it.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(message.service(), request,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        connection.send(signal);
    }

    FakeScreenCastPortal::State* m_state;
    QString m_connectionName;
};

bool PortalObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString interface = message.interface();
    const QString member = message.member();
    // Held for the whole call except while the interceptor runs, so an answer is built from one
    // consistent set of settings.
    QMutexLocker locked(&m_state->lock);
    if (interface == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap properties {{QStringLiteral("AvailableSourceTypes"), uint(m_state->sourceTypes)},
            {QStringLiteral("AvailableCursorModes"), uint(7)}, {QStringLiteral("version"), uint(m_state->version)}};
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(properties)));
        } else if (member == QLatin1String("Get")) {
            // Get passes the interface name first and the property name second.
            const QVariant value = properties.value(message.arguments().value(1).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        } else {
            return false;
        }
        return true;
    }
    // Handled before the interceptor is consulted, so closing a session is counted whatever a
    // subclass does to the ScreenCast calls.
    if (interface == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
        ++m_state->closed;
        connection.send(message.createReply());
        return true;
    }
    if (interface == QLatin1String("org.freedesktop.portal.Request") && member == QLatin1String("Close")) {
        connection.send(message.createReply());
        return true;
    }
    if (interface != QLatin1String(ScreenCastPortal::interface))
        return false;
    if (m_state->interceptor) {
        // The copy lets the lock be released before the call. An interceptor that used intercept()
        // or handOutToken() would otherwise deadlock, as the mutex is not recursive.
        const FakeScreenCastPortal::Interceptor interceptor = m_state->interceptor;
        locked.unlock();
        if (interceptor(message, connection))
            return true;
        // The answers below read and change State again.
        locked.relock();
    }
    const QVariantList arguments = message.arguments();
    // A missing argument gives an empty map, so its tokens read as empty strings and persist_mode
    // as 0.
    const auto optionsAt = [&](int index) { return qdbus_cast<QVariantMap>(arguments.value(index)); };
    if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = optionsAt(0);
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(escapedSender(message.service()), options.value(QStringLiteral("session_handle_token")).toString());
        respond(message, connection, options.value(QStringLiteral("handle_token")).toString(), m_state->answers[0],
            {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (member == QLatin1String("SelectSources")) {
        const QVariantMap options = optionsAt(1);
        // Kept whatever the answer is; Start reads persist_mode from it later, whichever session
        // it came from.
        m_state->lastSelection = options;
        respond(message, connection, options.value(QStringLiteral("handle_token")).toString(), m_state->answers[1], {});
        return true;
    }
    if (member == QLatin1String("Start")) {
        const QVariantMap options = optionsAt(2);
        QVariantMap results;
        // A cancelled or refused Start is not counted and carries neither streams nor a token.
        if (m_state->answers[2] == 0) {
            ++m_state->started;
            PortalStreams streams {PortalStream {m_state->node, {{QStringLiteral("source_type"), uint(1)}}}};
            results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
            if (m_state->lastSelection.value(QStringLiteral("persist_mode")).toUInt() == 2) {
                // Numbered by the tokens given so far: the first is restore-1, the next restore-2.
                // A token set by handOutToken() is recorded too and moves the number on.
                const QString token =
                    m_state->tokenToHandOut.value_or(QStringLiteral("restore-%1").arg(m_state->tokens.size() + 1));
                m_state->tokens.append(token);
                results.insert(QStringLiteral("restore_token"), token);
            }
        }
        respond(message, connection, options.value(QStringLiteral("handle_token")).toString(), m_state->answers[2], results);
        return true;
    }
    if (member == QLatin1String("OpenPipeWireRemote")) {
        const int fd = connectToPipeWire();
        if (fd < 0) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                QStringLiteral("PipeWire can't be reached")));
            return true;
        }
        // QDBusUnixFileDescriptor holds a duplicate of the descriptor, so this function still owns
        // the original and has to close it.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd))));
        ::close(fd);
        return true;
    }
    return false;
}

} // namespace

FakeScreenCastPortal::FakeScreenCastPortal()
    : m_state(std::make_unique<State>())
{
    ScreenCastPortal::registerTypes();
    State* s = m_state.get();
    static int made = 0;
    // Qt keeps connections by name for the whole process, so each portal needs a new name to get a
    // bus connection of its own.
    s->connectionName = QStringLiteral("olvo-fake-portal-%1").arg(++made);
    s->thread.setObjectName(QStringLiteral("fake-portal"));
    // An object can only be pushed to another thread from the one it lives in, so this is done
    // here, before anything is queued on it.
    s->anchor.moveToThread(&s->thread);
    s->thread.start();
    // The object lives on the portal's thread, so that it answers while the
    // test's own thread waits.
    std::promise<QString> ready;
    // Carries the outcome back from the portal's thread: an empty string for success, otherwise
    // the reason. The lambda can hold the promise by reference because get() below keeps this
    // frame waiting until a value is set.
    std::future<QString> outcome = ready.get_future();
    QMetaObject::invokeMethod(
        &s->anchor,
        [s, &ready] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, s->connectionName);
            if (!bus.isConnected()) {
                ready.set_value(QStringLiteral("no session bus"));
                return;
            }
            // Created here so that it belongs to the portal's thread, and deleted when that thread
            // finishes.
            auto* object = new PortalObject(s, s->connectionName);
            QObject::connect(&s->thread, &QThread::finished, object, &QObject::deleteLater);
            // SubPath also delivers calls made on the session and request paths below the portal's
            // own.
            if (!bus.registerVirtualObject(portalPath, object, QDBusConnection::SubPath)) {
                ready.set_value(QStringLiteral("the portal's path is taken"));
                return;
            }
            if (!bus.registerService(QString::fromLatin1(ScreenCastPortal::service))) {
                ready.set_value(QStringLiteral("the portal's name is taken"));
                return;
            }
            ready.set_value({});
        },
        Qt::QueuedConnection);
    const QString problem = outcome.get();
    if (!problem.isEmpty()) {
        // The destructor doesn't run when a constructor throws, and destroying a QThread that is
        // still running aborts the program, so the thread is ended here.
        s->thread.quit();
        s->thread.wait();
        QDBusConnection::disconnectFromBus(s->connectionName);
        throw std::runtime_error(problem.toStdString());
    }
}

FakeScreenCastPortal::~FakeScreenCastPortal()
{
    State* s = m_state.get();
    // Blocks until the name and the object are gone, while the thread still has an event loop to
    // do it. Destroying the portal from its own thread would deadlock here.
    QMetaObject::invokeMethod(
        &s->anchor,
        [s] {
            QDBusConnection bus(s->connectionName);
            bus.unregisterService(QString::fromLatin1(ScreenCastPortal::service));
            bus.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
        },
        Qt::BlockingQueuedConnection);
    s->thread.quit();
    s->thread.wait();
    QDBusConnection::disconnectFromBus(s->connectionName);
}

// Takes effect from the next ScreenCast call; one already in progress goes on with its own copy.
void FakeScreenCastPortal::intercept(Interceptor interceptor)
{
    QMutexLocker locked(&m_state->lock);
    m_state->interceptor = std::move(interceptor);
}

QString FakeScreenCastPortal::requestHandle(const QDBusMessage& call, int optionsIndex)
{
    const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().value(optionsIndex));
    return requestPathOf(call, options.value(QStringLiteral("handle_token")).toString());
}

void FakeScreenCastPortal::leaveBus(const QDBusConnection& connection)
{
    // unregisterService() is not const, hence the copy, which refers to the same bus connection.
    QDBusConnection(connection).unregisterService(QString::fromLatin1(ScreenCastPortal::service));
}

void FakeScreenCastPortal::handOutToken(const QString& token)
{
    QMutexLocker locked(&m_state->lock);
    m_state->tokenToHandOut = token;
}

void FakeScreenCastPortal::shareNode(std::uint32_t nodeId)
{
    QMutexLocker locked(&m_state->lock);
    m_state->node = nodeId;
}

// Lasts until changed, so it applies to each later call of that step.
void FakeScreenCastPortal::answer(Step step, unsigned code)
{
    QMutexLocker locked(&m_state->lock);
    m_state->answers[int(step)] = code;
}

void FakeScreenCastPortal::offer(unsigned sourceTypes, unsigned version)
{
    QMutexLocker locked(&m_state->lock);
    m_state->sourceTypes = sourceTypes;
    m_state->version = version;
}

QVariantMap FakeScreenCastPortal::lastSelection() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->lastSelection;
}

QStringList FakeScreenCastPortal::tokensGiven() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->tokens;
}

// Counts the Close calls received, without checking that they name different sessions.
int FakeScreenCastPortal::sessionsClosed() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->closed;
}

// Counts the Start calls answered with code 0.
int FakeScreenCastPortal::sessionsStarted() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->started;
}

} // namespace olvo::test
