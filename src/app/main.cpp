#include "app/settings/SettingsWindow.h"
#include "app/TerminationSignals.h"
#include "app/window/MainWindow.h"
#include "automation/McpBridge.h"
#include "automation/PluginHost.h"
#include "editor/workspace/MediaOpenPanel.h"
#include "platform/gpu/ShaderDiskCache.h"
#include "platform/gpu/SoftwareRenderer.h"
#include "platform/media/PictureMemory.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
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

// The export's save panel: an MP4 file name and, beside it, the quality.
std::optional<olvo::ExportChoice> askForExportDestination(const olvo::ExportPanel& request)
{
    QFileDialog panel(nullptr, QStringLiteral("Export"));
    panel.setOption(QFileDialog::DontUseNativeDialog); // the quality menu lives inside it
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(QStringLiteral("MPEG-4 movie (*.mp4)"));
    panel.setDefaultSuffix(QStringLiteral("mp4"));
    panel.setDirectory(QDir::homePath());
    panel.selectFile(request.proposedFileName);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    panel.setLabelText(QFileDialog::LookIn, request.message);

    auto* quality = new QWidget(&panel);
    auto* row = new QHBoxLayout(quality);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(new QLabel(QStringLiteral("Quality:"), quality));
    auto* menu = new QComboBox(quality);
    menu->addItems(olvo::StudioModel::exportQualityItems());
    menu->setCurrentIndex(1);
    row->addWidget(menu);
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
        grid->addWidget(quality, grid->rowCount(), 0, 1, grid->columnCount());

    if (panel.exec() != QDialog::Accepted || panel.selectedUrls().isEmpty())
        return std::nullopt;
    return olvo::ExportChoice{panel.selectedUrls().first(), menu->currentIndex()};
}

// The save-frame panel: a PNG file name.
std::optional<QUrl> askForFrameDestination(const QString& proposedName)
{
    QFileDialog panel(nullptr, QStringLiteral("Export Current Frame"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(QStringLiteral("PNG image (*.png)"));
    panel.setDefaultSuffix(QStringLiteral("png"));
    panel.setDirectory(QDir::homePath());
    panel.selectFile(proposedName);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Save Frame"));
    if (panel.exec() != QDialog::Accepted || panel.selectedUrls().isEmpty())
        return std::nullopt;
    return panel.selectedUrls().first();
}

// Shows the file selected in the desktop's file manager, else opens its
// folder with the desktop's opener. A desktop with neither has nothing to
// show it in, and the folder is left alone (Qt would only print that it
// found no launcher).
void revealFile(const QUrl& file)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList{file.toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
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

    // Before any thread and any GL display: a full disk under Mesa's shader
    // cache must not kill the program (the check may set the environment).
    olvo::ShaderDiskCache::prepare();
    // The first GL display would set llvmpipe's thread count itself; here the
    // environment changes while the process has no other thread yet.
    olvo::prepareSoftwareRenderer();
    olvo::keepPicturesInMappedMemory();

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
    options.chooseMediaFiles = [] { return olvo::MediaOpenPanel::choose(QFileDialog::ExistingFiles); };
    options.chooseImageFile = []() -> std::optional<QString> {
        QFileDialog panel(nullptr, QStringLiteral("Add Image"));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff)")});
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Add Image"));
        panel.setDirectory(QDir::homePath());
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return std::nullopt;
        return panel.selectedFiles().first();
    };
    options.chooseExportDestination = askForExportDestination;
    options.chooseFrameDestination = askForFrameDestination;
    options.revealFile = revealFile;
    options.makePlugins = olvo::PluginHost::maker();
    olvo::StudioModel model(std::move(options));

    // Leaving the active state saves the open project; so does every way of
    // quitting (last window closed, the quit shortcut, a termination signal).
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &model, [&model](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            model.saveNow();
    });
    // The window asks before it closes on a project it cannot save; a
    // termination signal asks nobody, so the failure is at least said.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, [&model] {
        const olvo::StudioModel::SaveResult saved = model.saveNow();
        if (saved.error)
            std::fprintf(stderr, "Olvo: couldn't save the project at quit — %s\n", qPrintable(*saved.error));
    });
    olvo::TerminationSignals termination;
    QObject::connect(&termination, &olvo::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });

    olvo::applyStudioStyle(app);
    olvo::MainWindow::Options windowOptions;
    olvo::MainWindow* mainWindow = nullptr;
    windowOptions.openSettings = [&model, &mainWindow] { olvo::SettingsWindow::showSettings(model, {}, mainWindow); };
    olvo::MainWindow window(model, std::move(windowOptions));
    mainWindow = &window;
    // Started by the stdio bridge, the program opens behind the assistant's
    // windows: minimised, without taking the focus.
    if (QCoreApplication::arguments().contains(olvo::McpBridge::backgroundOption)) {
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.showMinimized();
    } else {
        window.show();
    }
    QTimer::singleShot(0, &model, [&model] { model.openLaunchProject(); });
    const int status = app.exec();
    // Every way of quitting ends here: a stream that still runs is ended and
    // its recordings are finished before the program goes.
    QCoro::waitFor(model.prepareToQuit());
    return status;
}
