#include "app/window/MainWindow.h"

#include "app/window/EditorKeyMonitor.h"
#include "app/window/RootWorkspaceView.h"
#include "app/window/StudioMenus.h"

#include "document/EditorStore.h"
#include "studio/StudioModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace olvo {

MainWindow::MainWindow(StudioModel& model, QWidget* parent)
    : MainWindow(model, Options{}, parent)
{
}

MainWindow::MainWindow(StudioModel& model, Options options, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_askAboutUnsavedChanges(std::move(options.askAboutUnsavedChanges))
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    const StudioModel::SaveResult saved = m_model.saveNow();
    if (saved.error) {
        const QString name = m_model.store().project().name;
        const UnsavedChoice choice = m_askAboutUnsavedChanges ? m_askAboutUnsavedChanges(name, *saved.error)
                                                              : askInDialog(this, name, *saved.error);
        if (choice == UnsavedChoice::keepOpen) {
            event->ignore();
            m_model.save(); // tries once more and says how it went in the banner
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

MainWindow::UnsavedChoice MainWindow::askInDialog(QWidget* parent, const QString& projectName, const QString& error)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Olvo Studio"));
    box.setText(QStringLiteral("Couldn't save “") + projectName + QStringLiteral("” — ") + error);
    box.setInformativeText(QStringLiteral("The changes since the last save are only in this window. Keep Olvo Studio "
                                          "open, make the project's folder writable and save again, or quit and lose "
                                          "them."));
    QPushButton* keep = box.addButton(QStringLiteral("Keep Open"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Quit Without Saving"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == keep ? UnsavedChoice::keepOpen : UnsavedChoice::closeWithoutSaving;
}

} // namespace olvo
