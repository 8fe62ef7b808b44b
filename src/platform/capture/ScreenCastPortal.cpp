#include "platform/capture/ScreenCastPortal.h"

#include "platform/capture/CaptureError.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace olvo {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream)
{
    argument.beginStructure();
    argument << stream.nodeId << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream)
{
    argument.beginStructure();
    argument >> stream.nodeId >> stream.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Receives the one Response signal of a portal request.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QVariantMap results;

public slots:
    void received(uint response, const QVariantMap& values)
    {
        code = response;
        results = values;
        emit arrived();
    }

signals:
    void arrived();
};

QString uniqueToken()
{
    return QStringLiteral("olvo_") + QUuid::createUuid().toString(QUuid::Id128);
}

// Where the portal puts the request with `token` for this connection.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

[[noreturn]] void throwCallError(const QDBusMessage& reply, const char* step)
{
    const QString name = reply.errorName();
    const QString detail = QStringLiteral("%1: %2").arg(QString::fromLatin1(step), reply.errorMessage());
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        throw CaptureError(CaptureError::Kind::noPortal, detail);
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")
        || name == QLatin1String("org.freedesktop.portal.Error.NotAllowed"))
        throw CaptureError(CaptureError::Kind::declined, detail);
    throw CaptureError(CaptureError::Kind::captureFailed, detail);
}

QDBusMessage portalCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service),
        QString::fromLatin1(ScreenCastPortal::objectPath), QString::fromLatin1(ScreenCastPortal::interface), method);
    message.setArguments(arguments);
    return message;
}

class PortalSession {
public:
    PortalSession(QDBusConnection bus, const std::function<bool()>& stopping)
        : m_bus(std::move(bus))
        , m_stopping(stopping)
    {
    }

    // Makes a request of the portal and waits for its Response: the
    // results on success; throws on a refusal, a cancel or a stop.
    QVariantMap request(const QString& method, QVariantList arguments, QVariantMap options, const char* step)
    {
        const QString token = uniqueToken();
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        PortalResponse response;
        QString path = requestPath(m_bus, token);
        listen(path, response);
        const QDBusMessage reply = m_bus.call(portalCall(method, arguments), QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            forget(path, response);
            throwCallError(reply, step);
        }
        const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != path) {
            // Portals before version 0.9 chose the path themselves.
            forget(path, response);
            path = handle;
            listen(path, response);
        }
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&response, &PortalResponse::arrived, &loop, &QEventLoop::quit);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_stopping && m_stopping())
                loop.quit();
        });
        poll.start(50);
        while (!response.code && !(m_stopping && m_stopping()))
            loop.exec();
        forget(path, response);
        if (!response.code) {
            m_bus.call(QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface,
                           QStringLiteral("Close")),
                QDBus::NoBlock);
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("stopped while the desktop was asking"));
        }
        switch (*response.code) {
        case 0:
            return response.results;
        case 1:
            throw CaptureError(CaptureError::Kind::cancelled);
        default:
            throw CaptureError(CaptureError::Kind::declined, QString::fromLatin1(step));
        }
    }

private:
    void listen(const QString& path, PortalResponse& response)
    {
        if (!m_bus.connect(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface, QStringLiteral("Response"),
                &response, SLOT(received(uint, QVariantMap))))
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't listen for the desktop's answer"));
    }
    void forget(const QString& path, PortalResponse& response)
    {
        m_bus.disconnect(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface, QStringLiteral("Response"),
            &response, SLOT(received(uint, QVariantMap)));
    }

    QDBusConnection m_bus;
    const std::function<bool()>& m_stopping;
};

QVariantMap portalProperties(QDBusConnection& bus)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service),
        QString::fromLatin1(ScreenCastPortal::objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    message.setArguments({QString::fromLatin1(ScreenCastPortal::interface)});
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    // A portal without screen sharing answers that it has no such interface.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        throw CaptureError(CaptureError::Kind::noPortal, QStringLiteral("the portal has no screen sharing"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        throwCallError(reply, "reading the portal's properties");
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    if (!properties.contains(QStringLiteral("AvailableSourceTypes")))
        throw CaptureError(CaptureError::Kind::noPortal, QStringLiteral("the portal has no screen sharing"));
    return properties;
}

PortalStreams streamsOf(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<PortalStreams>(value.value<QDBusArgument>());
    return value.value<PortalStreams>();
}

} // namespace

namespace ScreenCastPortal {

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<PortalStreams>();
    });
}

Grant open(const Request& request, const std::function<bool()>& stopping)
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw CaptureError(CaptureError::Kind::noPortal, QStringLiteral("no session bus"));
    const QVariantMap properties = portalProperties(bus);
    const uint types = properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    const uint cursorModes = properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
    const uint version = properties.value(QStringLiteral("version")).toUInt();
    if (!(types & request.type))
        throw CaptureError(CaptureError::Kind::notShareable,
            request.type == window ? QStringLiteral("its portal shares no single windows")
                                   : QStringLiteral("its portal shares no displays"));

    PortalSession portal(bus, stopping);
    Grant grant;
    const QVariantMap created = portal.request(QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), uniqueToken()}}, "creating the session");
    grant.sessionHandle = created.value(QStringLiteral("session_handle")).toString();
    if (grant.sessionHandle.isEmpty())
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the portal gave no session"));
    try {
        QVariantMap select {{QStringLiteral("types"), uint(request.type)}, {QStringLiteral("multiple"), false}};
        uint cursor = 0;
        if (request.showPointer && (cursorModes & cursorMetadata))
            cursor = cursorMetadata;
        else if (request.showPointer && (cursorModes & embeddedCursor))
            cursor = embeddedCursor;
        else if (cursorModes & hiddenCursor)
            cursor = hiddenCursor;
        if (cursor)
            select.insert(QStringLiteral("cursor_mode"), cursor);
        grant.pointerAsMetadata = cursor == cursorMetadata;
        if (version >= 4) {
            // Kept until it is revoked, across restarts of the program.
            select.insert(QStringLiteral("persist_mode"), uint(2));
            if (request.restoreToken && !request.restoreToken->isEmpty())
                select.insert(QStringLiteral("restore_token"), *request.restoreToken);
        }
        const QVariant session = QVariant::fromValue(QDBusObjectPath(grant.sessionHandle));
        portal.request(QStringLiteral("SelectSources"), {session}, select, "choosing what to share");
        const QVariantMap started =
            portal.request(QStringLiteral("Start"), {session, QString()}, {}, "starting to share");
        const PortalStreams streams = streamsOf(started.value(QStringLiteral("streams")));
        if (streams.isEmpty())
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the desktop shared nothing"));
        grant.stream = streams.first();
        grant.restoreToken = started.value(QStringLiteral("restore_token")).toString();

        QDBusMessage open = portalCall(QStringLiteral("OpenPipeWireRemote"), {session, QVariantMap()});
        const QDBusMessage reply = bus.call(open, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throwCallError(reply, "opening the PipeWire connection");
        const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (!fd.isValid())
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the portal gave no PipeWire connection"));
        grant.pipeWireFd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (grant.pipeWireFd < 0)
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't keep the PipeWire connection"));
    } catch (...) {
        close(grant.sessionHandle);
        throw;
    }
    return grant;
}

void close(const QString& sessionHandle)
{
    if (sessionHandle.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.call(QDBusMessage::createMethodCall(QString::fromLatin1(service), sessionHandle, sessionInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
}

} // namespace ScreenCastPortal

} // namespace olvo

#include "ScreenCastPortal.moc"
