#pragma once

#include "app/settings/PluginsPage.h"
#include "app/settings/SettingsPage.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QScrollArea;

namespace olvo {

class StudioModel;

struct SettingsWindowOptions {
    // Passed to the Plugins page (the desktop assistant's file chooser).
    PluginsPageOptions plugins;
};

// The settings window: a fixed-size, non-modal, dark top-level window with a
// sidebar of three pages (Plugins, Streaming, Sync) on the left and the
// chosen page in a scrolling area on the right. The chosen page is stored
// under "olvo.settings.page" at once and shown again whenever the window is
// shown (Plugins on first use). A page is built anew each time it is shown,
// so its own state (the Plugins page's notice and port text) goes with it
// when another page is chosen or the window closes.
//
// Opening it from the application menu:
//
//     SettingsWindow::showSettings(model, {}, mainWindow);
//
// shows the one shared window, creating it on first use, and raises it. The
// window is a child of `owner` (so it goes when the main window goes) but
// stays a window of its own; without an owner it is deleted when closed.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 560;

    explicit SettingsWindow(StudioModel& model, SettingsWindowOptions options = {}, QWidget* owner = nullptr);
    ~SettingsWindow() override;

    // Shows and raises the shared window, creating it first when there is
    // none. Returns it.
    static SettingsWindow* showSettings(StudioModel& model, SettingsWindowOptions options = {},
                                        QWidget* owner = nullptr);
    // The shared window while one exists, else null.
    static SettingsWindow* shared();

    SettingsPage page() const { return m_page; }
    // Shows a page and stores the choice (what a sidebar click does).
    void choosePage(SettingsPage page);

    // The page on screen, or null while the window is closed.
    QWidget* pageWidget() const { return m_pageWidget; }
    QAbstractButton* sidebarButton(SettingsPage page) const;
    QScrollArea* pageArea() const { return m_pageArea; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeSidebar();
    void buildPage();

    StudioModel& m_model;
    SettingsWindowOptions m_options;
    SettingsPage m_page = SettingsPage::plugins;
    std::array<QAbstractButton*, 3> m_rows{};
    QScrollArea* m_pageArea = nullptr;
    QWidget* m_pageWidget = nullptr;
};

} // namespace olvo
