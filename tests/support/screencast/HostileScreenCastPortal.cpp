/*
 * Spoils one chosen call of a screen-sharing session and leaves the rest to the base class. The
 * constructor installs handle() as the interceptor, which compares each ScreenCast call with the
 * plan and answers a matching one itself. The test's thread sets the plan through misbehave() and
 * the portal's thread reads it, so both go through planLock. A replaced restore token doesn't use
 * the plan: it is passed to the base class, which hands it out in an otherwise normal Start.
 */
#include "support/screencast/HostileScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMutex>
#include <QTimer>

#include <mutex>

namespace olvo::test {

namespace {

// The element types of the "streams" a broken desktop sends.
struct StringIntPair {
    QString text;
    int number = 0;
};
// A structure of one field, so that the list goes out as a(u), without the properties that should
// follow each node.
struct BareNode {
    uint node = 0;
};

// The begin and end calls make the two fields one D-Bus structure, (si); without them they would
// be written as separate values.
QDBusArgument& operator<<(QDBusArgument& argument, const StringIntPair& pair)
{
    argument.beginStructure();
    argument << pair.text << pair.number;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, StringIntPair& pair)
{
    argument.beginStructure();
    argument >> pair.text >> pair.number;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const BareNode& node)
{
    argument.beginStructure();
    argument << node.node;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, BareNode& node)
{
    argument.beginStructure();
    argument >> node.node;
    argument.endStructure();
    return argument;
}

using Misdeed = HostileScreenCastPortal::Misdeed;

// Shared by all instances and held only while a plan is written or copied.
QMutex planLock;

} // namespace

} // namespace olvo::test

Q_DECLARE_METATYPE(olvo::test::StringIntPair)
Q_DECLARE_METATYPE(olvo::test::BareNode)

namespace olvo::test {

HostileScreenCastPortal::HostileScreenCastPortal()
    : m_plan(std::make_shared<Plan>())
{
    // QtDBus can only send a custom type once it is registered, and a list needs its own
    // registration besides that of its element.
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<StringIntPair>();
        qDBusRegisterMetaType<QList<StringIntPair>>();
        qDBusRegisterMetaType<BareNode>();
        qDBusRegisterMetaType<QList<BareNode>>();
        qDBusRegisterMetaType<QMap<QString, uint>>();
    });
    intercept([this](const QDBusMessage& call, const QDBusConnection& connection) { return handle(call, connection); });
}

// Holds one plan at a time, so a new one replaces the last. tokenOfText ignores the step and
// leaves an earlier plan in force.
void HostileScreenCastPortal::misbehave(const QString& step, Misdeed misdeed, const QString& text)
{
    if (misdeed == Misdeed::tokenOfText) {
        handOutToken(text);
        return;
    }
    QMutexLocker locked(&planLock);
    m_plan->step = step;
    m_plan->misdeed = misdeed;
    m_plan->text = text;
}

QString HostileScreenCastPortal::longUglyText(int size)
{
    QString text;
    text.reserve(size);
    const QString piece = QStringLiteral("\x1b[2J\x1b]0;owned\x07 portal\r\nsays ");
    // Adds whole pieces of 28 characters and cuts the excess: a size of 30 takes two pieces, 56
    // characters, cut to 30.
    while (text.size() < size)
        text += piece;
    text.truncate(size);
    return text;
}

bool HostileScreenCastPortal::handle(const QDBusMessage& call, const QDBusConnection& connection)
{
    Plan plan;
    {
        // Works on a copy, so that nothing is sent while the lock is held.
        QMutexLocker locked(&planLock);
        plan = *m_plan;
    }
    if (plan.misdeed == Misdeed::none || call.member() != plan.step)
        return false;
    // The options are the last argument of every request.
    const int optionsIndex = int(call.arguments().size()) - 1;
    // This misdeed and the next replace the method reply itself, so they come before the normal
    // reply with the request's path.
    if (plan.misdeed == Misdeed::failWithText) {
        connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), plan.text));
        return true;
    }
    if (plan.misdeed == Misdeed::pipeWireOfAnotherType) {
        connection.send(call.createReply(QVariant(plan.text)));
        return true;
    }
    // From here the call looks accepted; what goes wrong is the Response, or its absence.
    const QString handle = requestHandle(call, optionsIndex);
    connection.send(call.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    const auto respond = [&](const QVariant& code, const QVariantMap& results) {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(call.service(), handle,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        connection.send(signal);
    };
    switch (plan.misdeed) {
    case Misdeed::neverRespond:
        return true;
    case Misdeed::quitWhilePicking:
        leaveBus(connection);
        return true;
    case Misdeed::responseOfAnotherType:
        // The code goes out as the string "0", so a reader that expects a number can't take it for
        // success.
        respond(QStringLiteral("0"), {});
        return true;
    case Misdeed::streamsAsStringIntPairs:
        respond(0u, {{QStringLiteral("streams"), QVariant::fromValue(QList<StringIntPair> {{QStringLiteral("node"), 42}})}});
        return true;
    case Misdeed::streamsAsStringMap:
        respond(0u, {{QStringLiteral("streams"), QVariant::fromValue(QMap<QString, uint> {{QStringLiteral("node"), 42u}})}});
        return true;
    case Misdeed::streamsAsBareNodes:
        respond(0u, {{QStringLiteral("streams"), QVariant::fromValue(QList<BareNode> {{42u}})}});
        return true;
    // Not reached: the misdeeds without a case here have returned above, or, like tokenOfText, are
    // never stored in a plan.
    default:
        return false;
    }
}

} // namespace olvo::test
