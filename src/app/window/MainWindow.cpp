#include "app/window/MainWindow.h"

#include "app/window/EditorKeyMonitor.h"
#include "app/window/RootWorkspaceView.h"
#include "app/window/StudioMenus.h"

#include <QApplication>
#include <QMenuBar>

namespace olvo {

MainWindow::MainWindow(StudioModel& model, QWidget* parent)
    : MainWindow(model, Options{}, parent)
{
}

MainWindow::MainWindow(StudioModel& model, Options options, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("studio"));
    setWindowTitle(QStringLiteral("Olvo Studio"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);

    m_root = new RootWorkspaceView(model, this);
    setCentralWidget(m_root);
    // The window opens with no text field focused, so the editor's keys work.
    m_root->setFocus(Qt::OtherFocusReason);

    StudioMenus::Options menuOptions;
    menuOptions.openSettings = std::move(options.openSettings);
    menuOptions.quit = [] { QApplication::closeAllWindows(); };
    m_menus = new StudioMenus(model, *menuBar(), std::move(menuOptions), this);
    m_keyMonitor = new EditorKeyMonitor(model, this);
}

MainWindow::~MainWindow() = default;

} // namespace olvo
