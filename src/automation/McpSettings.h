#pragma once

#include <QSettings>
#include <QString>

namespace olvo {

// The stored settings of the automation server, read the same way by the
// application and by the stdio bridge: user defaults under "olvo.mcp.*" and
// the access token in the keyring.
class McpSettings {
public:
    static const QString enabledKey;
    static const QString allowEditsKey;
    static const QString portKey;
    // Earlier versions kept the token here in the clear; it is read once,
    // moved into the keyring and removed, never written.
    static const QString legacyTokenKey;

    static const QString tokenService;
    static const QString tokenAccount;

    static constexpr quint16 defaultPort = 52190;

    // False when absent or not a Boolean.
    static bool enabled(const QSettings& settings);
    // True when absent or not a Boolean.
    static bool allowsEdits(const QSettings& settings);
    // The stored port when it is an integer from 1024 to 65535, else 52190.
    static quint16 port(const QSettings& settings);

    // The token as a client of the endpoint reads it: the keyring item, or
    // the old settings value when the keyring has none, or else empty.
    // Main thread (the keyring needs its event loop).
    static QString tokenForClient(const QSettings& settings);
};

} // namespace olvo
