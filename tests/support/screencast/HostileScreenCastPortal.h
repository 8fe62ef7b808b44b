#pragma once

#include "support/screencast/FakeScreenCastPortal.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace olvo::test {

// The tests' portal turned against the program: on the step it is told it
// misbehaves as a broken or hostile desktop does, and answers every other
// step as the well-behaved FakeScreenCastPortal (whose settings apply).
class HostileScreenCastPortal : public FakeScreenCastPortal {
public:
    enum class Misdeed {
        none,
        // Start's results carry "streams" of another type: a(si), a{su}, a(u).
        streamsAsStringIntPairs,
        streamsAsStringMap,
        streamsAsBareNodes,
        // The Response signal comes as (s, a{sv}) instead of (u, a{sv}).
        responseOfAnotherType,
        // The call is replied to, but no Response ever follows.
        neverRespond,
        // The portal quits (gives its name up) while its picker would be open.
        quitWhilePicking,
        // The call fails with `text` (1 MB with ESC, CR and LF by default).
        failWithText,
        // Start's results carry `text` as the restore token (any step).
        tokenOfText,
        // OpenPipeWireRemote answers a string instead of a descriptor.
        pipeWireOfAnotherType,
    };

    HostileScreenCastPortal();

    // A text of `size` characters with ESC, CR and LF all through it.
    static QString longUglyText(int size = 1 << 20);

    // Misbehaves on `step` (its method call: CreateSession, SelectSources,
    // Start or OpenPipeWireRemote) as `misdeed` says.
    void misbehave(const QString& step, Misdeed misdeed, const QString& text = longUglyText());

private:
    bool handle(const QDBusMessage& call, const QDBusConnection& connection);

    struct Plan {
        QString step;
        Misdeed misdeed = Misdeed::none;
        QString text;
    };
    std::shared_ptr<Plan> m_plan;
};

} // namespace olvo::test
