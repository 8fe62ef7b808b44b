/*
 * Turns what the X server reports into the lists a user picks from. displays() and windows() read
 * on a worker and pass the result through namedDisplays() or capturableWindows(), which touch no
 * system state themselves. A failed read becomes an empty list on the worker, so the awaiting
 * caller sees no difference from having nothing to capture.
 */
#include "streaming/scenes/ScreenCatalog.h"

#include "engine/WorkerTask.h"
#include "platform/capture/PortalScreenCapture.h"
#include "platform/capture/X11Screens.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace olvo::ScreenCatalog {

std::vector<Display> namedDisplays(const std::vector<X11Display>& displays)
{
    std::vector<Display> result;
    result.reserve(displays.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const X11Display& display = displays[i];
        // Relies on the order received: the first entry is the main display, and the second, i =
        // 1, becomes "Display 2".
        const QString label = i == 0 ? QStringLiteral("Main display") : QStringLiteral("Display %1").arg(i + 1);
        result.push_back({display.id, QStringLiteral("%1 (%2×%3)").arg(label).arg(display.width).arg(display.height)});
    }
    return result;
}

std::vector<Window> capturableWindows(const std::vector<X11Window>& windows, qint64 ownProcessId)
{
    std::vector<Window> result;
    for (const X11Window& window : windows) {
        // Both limits are exclusive: 80 pixels wide is left out, 81 × 61 passes.
        if (!window.viewable || !window.ordinary || window.width <= 80 || window.height <= 60)
            continue;
        if (window.pid == ownProcessId)
            continue;
        result.push_back({window.id, window.title.isEmpty() ? QStringLiteral("Untitled window") : window.title, window.app});
    }
    // Sorted after the naming, so untitled windows stand under "Untitled window", and those
    // without an application come first. Being stable, it leaves windows with equal names in the
    // order received.
    std::stable_sort(result.begin(), result.end(), [](const Window& a, const Window& b) {
        if (a.app != b.app)
            return a.app < b.app;
        return a.title < b.title;
    });
    return result;
}

QCoro::Task<std::vector<Display>> displays()
{
    auto read = [] {
        try {
            return namedDisplays(listX11Displays());
        } catch (const std::exception&) {
            return std::vector<Display>();
        }
    };
    QFuture<std::vector<Display>> reading = runOnWorker(std::move(read));
    co_return co_await reading;
}

QCoro::Task<std::vector<Window>> windows()
{
    const qint64 self = QCoreApplication::applicationPid();
    auto read = [self] {
        try {
            return capturableWindows(listX11Windows(), self);
        } catch (const std::exception&) {
            return std::vector<Window>();
        }
    };
    QFuture<std::vector<Window>> reading = runOnWorker(std::move(read));
    co_return co_await reading;
}

QCoro::Task<bool> windowsPickedByDesktop()
{
    auto ask = [] { return screenCaptureBackend() == ScreenCaptureBackend::portal; };
    QFuture<bool> asking = runOnWorker(std::move(ask));
    co_return co_await asking;
}

// The id is drawn at random from 0x40000000 to 0x7fffffff; no register of earlier ids is kept.
Window desktopPickedWindow()
{
    // Above the ids X servers hand out (at most 29 bits), so that it names
    // no X11 window should the session change.
    const std::uint32_t id = 0x40000000u | QRandomGenerator::global()->bounded(0x40000000u);
    return {id, QStringLiteral("Shared window"), QString()};
}

QString windowLabel(const Window& window)
{
    return window.app.isEmpty() ? window.title : window.app + QStringLiteral(" \u2014 ") + window.title;
}

} // namespace olvo::ScreenCatalog
