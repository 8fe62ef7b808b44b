#include "app/StudioModel.h"
#include "app/TerminationSignals.h"
#include "automation/McpBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstring>

namespace {

bool wantsStdioBridge(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp-stdio") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The stdio mode creates no window and no model: it relays MCP messages
    // between standard input and output and the running application's
    // loopback endpoint, and shares the application's stored settings.
    if (wantsStdioBridge(argc, argv)) {
        QCoreApplication::setApplicationName("Olvo Studio");
        QCoreApplication::setOrganizationName("Olvo");
        return olvo::McpBridge::runStdio(argc, argv);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Olvo Studio");
    QApplication::setOrganizationName("Olvo");

    // One model for the whole process; windows come and go around it.
    olvo::StudioModelOptions options;
    options.chooseSyncFolder = []() -> std::optional<QString> {
        QFileDialog panel(nullptr, QStringLiteral("Sync Folder"));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Sync Here"));
        panel.setDirectory(QDir::homePath());
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return std::nullopt;
        return panel.selectedFiles().first();
    };
    olvo::StudioModel model(std::move(options));

    // Leaving the active state saves the open project; so does every way of
    // quitting (last window closed, the quit shortcut, a termination signal).
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &model, [&model](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            model.saveNow();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, [&model] { model.saveNow(); });
    olvo::TerminationSignals termination;
    QObject::connect(&termination, &olvo::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });

    QMainWindow window;
    window.setWindowTitle("Olvo Studio");
    window.setMinimumSize(1120, 720);
    window.resize(1440, 900);
    window.show();
    QTimer::singleShot(0, &model, [&model] { model.openLaunchProject(); });
    return app.exec();
}
