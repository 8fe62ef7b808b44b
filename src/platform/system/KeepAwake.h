#pragma once

#include <QString>

#include <memory>

namespace olvo {

// Keeps the display and the computer awake while it exists: an inhibition
// of the desktop's screen saver (org.freedesktop.ScreenSaver on the session
// bus), else of idle sleep through systemd-logind (its Inhibit lock on the
// system bus, held as a file descriptor). Ended when the object goes.
class KeepAwake {
public:
    // Nothing when neither service grants it (no desktop session, no
    // logind): staying awake then is the system's own business.
    static std::unique_ptr<KeepAwake> hold(const QString& reason);
    ~KeepAwake();

    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // How it is held, for diagnostics and tests: "screensaver" or "logind".
    QString kind() const { return m_cookie ? QStringLiteral("screensaver") : QStringLiteral("logind"); }

private:
    KeepAwake() = default;

    unsigned m_cookie = 0; // the screen saver's cookie, when held there
    int m_fd = -1;         // logind's inhibitor lock, when held there
};

} // namespace olvo
