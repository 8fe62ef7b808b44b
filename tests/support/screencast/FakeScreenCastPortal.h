#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace olvo::test {

// A desktop's screen-sharing portal of the test's own: it owns
// org.freedesktop.portal.Desktop on the session bus of the test services
// and answers the ScreenCast calls a capture makes (CreateSession,
// SelectSources, Start, OpenPipeWireRemote, and Close of requests and
// sessions), on a thread and a bus connection of its own. There is no
// picker: Start hands out the node the test named, or the answer the test
// chose for a step (1 cancelled, 2 refused). With persist mode 2 each Start
// hands out a fresh restore token.
class FakeScreenCastPortal {
public:
    enum class Step { createSession, selectSources, start };

    // Owns the name once the constructor returns; throws std::runtime_error
    // when the bus cannot be reached or the name is taken.
    FakeScreenCastPortal();
    // Gives the name up.
    virtual ~FakeScreenCastPortal();
    FakeScreenCastPortal(const FakeScreenCastPortal&) = delete;
    FakeScreenCastPortal& operator=(const FakeScreenCastPortal&) = delete;

    void shareNode(std::uint32_t nodeId);
    // The Response code of a step (0 by default).
    void answer(Step step, unsigned code);
    // What the portal says it offers (AvailableSourceTypes, version).
    void offer(unsigned sourceTypes, unsigned version = 4);

    // The options of the last SelectSources call.
    QVariantMap lastSelection() const;
    // The restore tokens handed out, in order.
    QStringList tokensGiven() const;
    int sessionsClosed() const;
    int sessionsStarted() const;

    struct State; // shared with the portal's D-Bus object

    // Run first for each call of the ScreenCast interface, on the portal's
    // thread: true when it has handled the call (answered it or chosen not
    // to), false to leave it to the well-behaved portal.
    using Interceptor = std::function<bool(const QDBusMessage& call, const QDBusConnection& connection)>;

protected:
    void intercept(Interceptor interceptor);
    // The request handle a well-behaved portal replies to `call` with, for
    // the handle_token of its options at `optionsIndex`.
    static QString requestHandle(const QDBusMessage& call, int optionsIndex);
    // Gives the portal's name up at once, from the portal's thread, as a
    // portal that quits does.
    static void leaveBus(const QDBusConnection& connection);
    // The restore token each Start hands out from now on, instead of a
    // fresh one.
    void handOutToken(const QString& token);

private:
    std::unique_ptr<State> m_state;
};

} // namespace olvo::test
