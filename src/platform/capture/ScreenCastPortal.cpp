/*
 * Runs one screen-sharing start as a series of blocking D-Bus steps and returns what the caller
 * needs to read the picture. open() reads the portal's properties, makes the CreateSession,
 * SelectSources and Start requests in that order, then fetches the PipeWire descriptor with a
 * plain call. A PortalSession carries the steps and shares one stop callback and one owner-left
 * flag between them. Property and request answers become PortalValue trees, which ScreenCastReply
 * checks before their content is used. Once a session exists, a failure in a later step closes it
 * before the error leaves open().
 */
#include "platform/capture/ScreenCastPortal.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/ScreenCastReply.h"
#include "platform/system/OutsideText.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace olvo {

// The order of the fields fixes the D-Bus signature: a number, then a vardict, in one structure,
// (ua{sv}). The reading operator below has to take them in the same order.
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

// Declared ahead because the two overloads call each other: a container holds basic values, and a
// variant may hold a container again.
PortalValue portalValueOf(const QVariant& value);

// Walks a value the bus delivered by the types it says it has: each read is
// of the type that is there, whatever type was expected.
PortalValue portalValueOf(const QDBusArgument& argument)
{
    PortalValue value;
    value.signature = argument.currentSignature();
    // The argument is a cursor shared by the recursive calls: each branch has to consume exactly
    // one whole value, or the siblings after it would be read from the wrong place.
    switch (argument.currentType()) {
    case QDBusArgument::BasicType: {
        const QString signature = value.signature; // reading moves on to the next value
        // The nested call works out a signature from the Qt type and replaces the whole value, so
        // the signature the bus sent is put back afterwards.
        value = portalValueOf(argument.asVariant());
        value.signature = signature;
        break;
    }
    case QDBusArgument::VariantType: {
        QDBusVariant inner;
        argument >> inner;
        value.items.push_back(portalValueOf(inner.variant()));
        break;
    }
    case QDBusArgument::ArrayType:
        argument.beginArray();
        // Each recursive call moves the argument on by one element, which is what brings the loop
        // to its end. An empty array gives a value with its signature and no items.
        while (!argument.atEnd())
            value.items.push_back(portalValueOf(argument));
        argument.endArray();
        break;
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            value.items.push_back(portalValueOf(argument));
        argument.endStructure();
        break;
    case QDBusArgument::MapType:
        argument.beginMap();
        while (!argument.atEnd()) {
            PortalValue entry;
            // An entry's signature is the map's without the leading array sign. For "a{sv}",
            // mid(2) leaves "sv}", and the entry becomes "{sv}".
            entry.signature = QStringLiteral("{") + value.signature.mid(2);
            argument.beginMapEntry();
            // The key has to be read before the value, as they lie in that order in the message;
            // vardictValue() relies on items[0] being the key and items[1] the value.
            entry.items.push_back(portalValueOf(argument));
            entry.items.push_back(portalValueOf(argument));
            argument.endMapEntry();
            value.items.push_back(std::move(entry));
        }
        argument.endMap();
        break;
    default:
        break;
    }
    return value;
}

// A value Qt has already read: a basic one as it is, a container as its
// still unread argument. Arrays of bytes and of strings Qt reads itself.
PortalValue portalValueOf(const QVariant& value)
{
    PortalValue read;
    const int type = value.metaType().id();
    if (type == qMetaTypeId<QDBusArgument>())
        return portalValueOf(value.value<QDBusArgument>());
    if (type == qMetaTypeId<QDBusVariant>()) {
        read.signature = QStringLiteral("v");
        read.items.push_back(portalValueOf(value.value<QDBusVariant>().variant()));
        return read;
    }
    if (type == qMetaTypeId<QDBusObjectPath>()) {
        read.signature = QStringLiteral("o");
        read.basic = value.value<QDBusObjectPath>().path();
        return read;
    }
    if (type == qMetaTypeId<QDBusSignature>()) {
        read.signature = QStringLiteral("g");
        read.basic = value.value<QDBusSignature>().signature();
        return read;
    }
    // Only the type is kept for a descriptor. open() takes the descriptor itself from the reply
    // message, not from this tree.
    if (type == qMetaTypeId<QDBusUnixFileDescriptor>()) {
        read.signature = QStringLiteral("h");
        return read;
    }
    // Rebuilds the shape the array branch above gives, one "s" item per string, so a reader need
    // not know which way the value came.
    if (type == QMetaType::QStringList) {
        read.signature = QStringLiteral("as");
        for (const QString& item : value.toStringList())
            read.items.push_back({QStringLiteral("s"), item, {}});
        return read;
    }
    // Bytes keep their type but not their content: `basic` stays invalid, and readStarted() passes
    // over such a value.
    if (type == QMetaType::QByteArray) {
        read.signature = QStringLiteral("ay");
        return read;
    }
    // Null when Qt knows no D-Bus type for the value, hence the fallback before the conversion.
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    read.signature = QString::fromLatin1(signature ? signature : "");
    read.basic = value;
    return read;
}

std::vector<PortalValue> argumentsOf(const QDBusMessage& message)
{
    std::vector<PortalValue> arguments;
    for (const QVariant& argument : message.arguments())
        arguments.push_back(portalValueOf(argument));
    return arguments;
}

// Receives the one Response signal of a portal request, whatever its type.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    // Empty until the signal arrives. request() tests this, not arrived(), to tell an answer from
    // a stop or a timeout.
    std::optional<QDBusMessage> message;

public slots:
    void received(const QDBusMessage& signal)
    {
        // Stored before arrived() is emitted, so that the event loop it ends finds the answer
        // already there.
        message = signal;
        emit arrived();
    }

signals:
    void arrived();
};

// The token becomes the last part of an object path, where only letters, digits and underscores
// are allowed. Id128 gives 32 hex digits without braces or hyphens, which fits.
QString uniqueToken()
{
    return QStringLiteral("olvo_") + QUuid::createUuid().toString(QUuid::Id128);
}

// Where the portal puts the request with `token` for this connection.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // The unique name loses its colon and its dots become underscores: ":1.42" with token
    // "olvo_ab" gives "/org/freedesktop/portal/desktop/request/1_42/olvo_ab".
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Sorts a D-Bus error into the kinds open() promises: nobody there to answer is noPortal, a denial
// is declined, silence and the remaining errors are captureFailed. The two-argument arg() fills
// both places at once, so a "%1" inside the portal's own text is not taken for a placeholder.
[[noreturn]] void throwCallError(const QDBusMessage& reply, const char* step)
{
    const QString name = reply.errorName();
    const QString detail = QStringLiteral("%1: %2").arg(QString::fromLatin1(step),
        outsideText(reply.errorMessage(), ScreenCastReply::textLimit));
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        throw CaptureError(CaptureError::Kind::noPortal, detail);
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")
        || name == QLatin1String("org.freedesktop.portal.Error.NotAllowed"))
        throw CaptureError(CaptureError::Kind::declined, detail);
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        throw CaptureError(CaptureError::Kind::captureFailed,
            QStringLiteral("%1: the desktop's portal did not answer").arg(QString::fromLatin1(step)));
    throw CaptureError(CaptureError::Kind::captureFailed, detail);
}

QDBusMessage portalCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service),
        QString::fromLatin1(ScreenCastPortal::objectPath), QString::fromLatin1(ScreenCastPortal::interface), method);
    message.setArguments(arguments);
    return message;
}

// The steps of one start, against one owner of the portal's name: each
// wait ends when the answer comes, when `stopping` says so, when the
// portal's owner leaves the bus, and (for the steps that ask nobody) when
// the step took longer than it may.
class PortalSession {
    using Clock = std::chrono::steady_clock;

public:
    // `stopping` is kept by reference, so it has to outlive this object; in open() it is a
    // parameter and does. m_bus is declared before m_watcher because the watcher is built from it.
    PortalSession(QDBusConnection bus, const std::function<bool()>& stopping, std::chrono::milliseconds stepTimeout)
        : m_bus(std::move(bus))
        , m_stopping(stopping)
        , m_stepTimeout(stepTimeout)
        , m_watcher(QString::fromLatin1(ScreenCastPortal::service), m_bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, &m_watcher,
            [this](const QString&, const QString& oldOwner, const QString&) {
                // An empty old owner means the service has just appeared, for example because the
                // bus started it for the first call. Only the loss of an existing owner counts,
                // and that includes a replacement by a new one, since the new owner does not know
                // this session.
                if (!oldOwner.isEmpty())
                    m_ownerLeft = true;
            });
    }

    // A method call: its reply, or an error reply.
    QDBusMessage call(const QDBusMessage& message, const char* step)
    {
        QDBusPendingCall pending = m_bus.asyncCall(message, int(m_stepTimeout.count()));
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        const Clock::time_point deadline = Clock::now() + m_stepTimeout;
        // The condition is the call's own state, not the finished() signal, so a reply that comes
        // before the loop runs is still noticed.
        wait(loop, [&] { return pending.isFinished(); }, deadline, step);
        // wait() returns without an answer both at the deadline and on a stop, and either one ends
        // here as captureFailed. An error reply counts as finished and goes back to the caller,
        // who has to check its type.
        if (!pending.isFinished())
            throw CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("%1: the desktop's portal did not answer").arg(QString::fromLatin1(step)));
        return pending.reply();
    }

    // Makes a request of the portal and waits for its Response: the
    // results on success; throws on a refusal, a cancel or a stop. A
    // request that shows the picker (`asksUser`) may take as long as the
    // user likes.
    PortalValue request(const QString& method, QVariantList arguments, QVariantMap options, const char* step, bool asksUser)
    {
        const QString token = uniqueToken();
        // The portal builds the request's path from this token, which is what makes requestPath()
        // able to tell it in advance.
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        PortalResponse response;
        QString path = requestPath(m_bus, token);
        // Subscribed before the call goes out: the Response signal may follow the method reply at
        // once, and one sent before the subscription would be lost.
        listen(path, response);
        // Taken before the call, so the reply and the Response share one allowance. With 10000 ms
        // and a reply after 4000 ms, 6000 ms remain for the Response.
        const Clock::time_point deadline = Clock::now() + m_stepTimeout;
        QString handle;
        try {
            const QDBusMessage reply = call(portalCall(method, arguments), step);
            if (reply.type() != QDBusMessage::ReplyMessage)
                throwCallError(reply, step);
            handle = ScreenCastReply::readRequestHandle(argumentsOf(reply), step);
        } catch (...) {
            // `response` lives on this stack frame, so the subscription is dropped before the
            // error goes up.
            forget(path, response);
            throw;
        }
        if (!handle.isEmpty() && handle != path) {
            // Portals before version 0.9 chose the path themselves.
            forget(path, response);
            path = handle;
            listen(path, response);
        }
        QEventLoop loop;
        QObject::connect(&response, &PortalResponse::arrived, &loop, &QEventLoop::quit);
        try {
            // Without a deadline the picker may stay open indefinitely; a stop or the loss of the
            // owner still ends the wait. The method call before it is under the step timeout even
            // when the user is asked.
            wait(loop, [&] { return response.message.has_value(); }, asksUser ? std::optional<Clock::time_point>() : deadline,
                step);
        } catch (...) {
            forget(path, response);
            throw;
        }
        forget(path, response);
        if (!response.message) {
            // Nobody waits for this request any more, so the portal is told to end it, which also
            // takes down a picker still on screen. The call does not block, because the portal may
            // be the one that is not answering.
            m_bus.call(QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface,
                           QStringLiteral("Close")),
                QDBus::NoBlock);
            if (m_stopping && m_stopping())
                throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("stopped while the desktop was asking"));
            throw CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("%1: the desktop's portal did not answer").arg(QString::fromLatin1(step)));
        }
        const ScreenCastReply::Response answer = ScreenCastReply::readResponse(argumentsOf(*response.message), step);
        // The code is the portal's verdict: 0 carries the results, 1 is the user's cancel, and
        // another value counts as a refusal. The results are of use only with 0.
        switch (answer.code) {
        case 0:
            return answer.results;
        case 1:
            throw CaptureError(CaptureError::Kind::cancelled);
        default:
            throw CaptureError(CaptureError::Kind::declined, QString::fromLatin1(step));
        }
    }

private:
    // Runs `loop` until `done`, a stop or `deadline`; throws when the
    // portal's owner left the bus first.
    template <typename Done>
    void wait(QEventLoop& loop, Done done, std::optional<Clock::time_point> deadline, const char* step)
    {
        // Wakes the loop every 50 ms, since `stopping`, the owner flag and the deadline do not end
        // it by themselves. A stop is therefore noticed within about that time.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(50);
        // Tested before the first exec(), so a condition that already holds costs no wait. A
        // wake-up proves nothing by itself: after each one the conditions are looked at again.
        while (!done() && !(m_stopping && m_stopping()) && !m_ownerLeft && !(deadline && Clock::now() >= *deadline))
            loop.exec();
        // An answer that arrived before the owner left is still good, so done() goes first. A stop
        // or a passed deadline returns normally, and the caller has to test for its answer again.
        if (!done() && m_ownerLeft)
            throw CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("%1: the desktop's portal quit").arg(QString::fromLatin1(step)));
    }

    // The string-based SLOT needs the slot's exact signature. A slot that takes the whole
    // QDBusMessage gets the signal with its arguments unconverted, ready for argumentsOf().
    void listen(const QString& path, PortalResponse& response)
    {
        if (!m_bus.connect(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface, QStringLiteral("Response"),
                &response, SLOT(received(QDBusMessage))))
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't listen for the desktop's answer"));
    }
    // Has to name the same service, path, interface, signal and slot as listen() did, or Qt finds
    // no subscription to remove.
    void forget(const QString& path, PortalResponse& response)
    {
        m_bus.disconnect(QString::fromLatin1(ScreenCastPortal::service), path, requestInterface, QStringLiteral("Response"),
            &response, SLOT(received(QDBusMessage)));
    }

    QDBusConnection m_bus;
    const std::function<bool()>& m_stopping;
    std::chrono::milliseconds m_stepTimeout;
    QDBusServiceWatcher m_watcher;
    // Never reset: once the owner has left, later waits of this object fail too unless their
    // answer is already there.
    bool m_ownerLeft = false;
};

ScreenCastReply::Properties portalProperties(PortalSession& portal)
{
    // Built by hand because portalCall() addresses the ScreenCast interface, while GetAll belongs
    // to the standard Properties interface and takes the other's name as its argument.
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastPortal::service),
        QString::fromLatin1(ScreenCastPortal::objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    message.setArguments({QString::fromLatin1(ScreenCastPortal::interface)});
    const char* step = "reading the portal's properties";
    const QDBusMessage reply = portal.call(message, step);
    // A portal without screen sharing answers that it has no such interface.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        throw CaptureError(CaptureError::Kind::noPortal, QStringLiteral("the portal has no screen sharing"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        throwCallError(reply, step);
    return ScreenCastReply::readProperties(argumentsOf(reply));
}

} // namespace

namespace ScreenCastPortal {

void registerTypes()
{
    // open() comes through here on each start; call_once makes the repeats do nothing, also when
    // two threads start at the same time.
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
    PortalSession portal(bus, stopping, request.stepTimeout);
    const ScreenCastReply::Properties properties = portalProperties(portal);
    // Both sides are bit values. A portal that offers displays only reports 1, and a window
    // request is 2: 1 & 2 is 0, so it ends here, before a session exists.
    if (!(properties.sourceTypes & request.type))
        throw CaptureError(CaptureError::Kind::notShareable,
            request.type == window ? QStringLiteral("its portal shares no single windows")
                                   : QStringLiteral("its portal shares no displays"));

    Grant grant;
    // Stands before the try block because there is no session to close until this has succeeded.
    grant.sessionHandle = ScreenCastReply::readSessionHandle(portal.request(QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), uniqueToken()}}, "creating the session", false));
    try {
        // `multiple` is false because a Grant has room for one stream, and readStarted() takes the
        // first.
        QVariantMap select {{QStringLiteral("types"), uint(request.type)}, {QStringLiteral("multiple"), false}};
        uint cursor = 0;
        const uint cursorModes = properties.cursorModes;
        // Metadata is preferred, then a pointer drawn into the picture, then a hidden one. With
        // modes 3 (hidden and embedded) and showPointer set, 3 & 4 is 0 and 3 & 2 is 2, so the
        // pointer is embedded and pointerAsMetadata stays false.
        if (request.showPointer && (cursorModes & cursorMetadata))
            cursor = cursorMetadata;
        else if (request.showPointer && (cursorModes & embeddedCursor))
            cursor = embeddedCursor;
        else if (cursorModes & hiddenCursor)
            cursor = hiddenCursor;
        // Zero means the portal offered no fitting mode; the option is then left out, so the
        // portal's default applies.
        if (cursor)
            select.insert(QStringLiteral("cursor_mode"), cursor);
        grant.pointerAsMetadata = cursor == cursorMetadata;
        if (properties.version >= 4) {
            // Kept until it is revoked, across restarts of the program.
            select.insert(QStringLiteral("persist_mode"), uint(2));
            // A stored token is checked again on its way out. One that fails is left out, and the
            // start goes on as if there were none.
            if (request.restoreToken)
                if (const std::optional<QString> token = ScreenCastReply::keptRestoreToken(*request.restoreToken))
                    select.insert(QStringLiteral("restore_token"), *token);
        }
        // The handle may have come as a plain string, but the calls below take an object path, so
        // it is wrapped again here.
        const QVariant session = QVariant::fromValue(QDBusObjectPath(grant.sessionHandle));
        portal.request(QStringLiteral("SelectSources"), {session}, select, "choosing what to share", false);
        // The only request made with asksUser true: the picker appears at Start, not at
        // SelectSources.
        const ScreenCastReply::Started started = ScreenCastReply::readStarted(
            portal.request(QStringLiteral("Start"), {session, QString()}, {}, "starting to share", true));
        grant.stream = started.stream;
        grant.restoreToken = started.restoreToken;

        const char* step = "opening the PipeWire connection";
        const QDBusMessage reply = portal.call(portalCall(QStringLiteral("OpenPipeWireRemote"), {session, QVariantMap()}), step);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throwCallError(reply, step);
        // Checked on the message's signature, since this reply does not pass through
        // ScreenCastReply.
        if (reply.signature() != QLatin1String("h"))
            throw CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("%1: the desktop's answer is of another type (%2)")
                    .arg(QString::fromLatin1(step), outsideText(reply.signature(), 40)));
        const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (!fd.isValid())
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the portal gave no PipeWire connection"));
        // The reply's descriptor object closes its own copy when it goes, so the Grant needs a
        // duplicate. It gets a number of 3 or more, clear of the standard streams, and is not
        // inherited by programs started later. This comes last in the block: after an error
        // further on, the catch would close the session but not this descriptor.
        grant.pipeWireFd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (grant.pipeWireFd < 0)
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't keep the PipeWire connection"));
    } catch (...) {
        // Finds this namespace's close() for the session handle, not the descriptor call of the
        // same name from unistd.h.
        close(grant.sessionHandle);
        throw;
    }
    return grant;
}

// An empty handle or a lost bus makes this a no-op, and it throws no CaptureError, so open() can
// call it while another error is on its way.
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
