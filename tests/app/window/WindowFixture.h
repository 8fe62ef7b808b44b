#pragma once

#include "app/window/BarButton.h"
#include "app/window/MainWindow.h"
#include "app/window/ProjectNameField.h"
#include "app/window/RootWorkspaceView.h"
#include "app/window/WorkspaceBar.h"
#include "studio/StudioModelFixture.h"
#include "ui/StudioStyle.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace olvo {

// The main window over a studio model with a recording player and empty
// project storage. The model's save panels record what they are asked and
// answer nothing.
class WindowFixture : public StudioModelFixture {
protected:
    static void SetUpTestSuite()
    {
        StudioModelFixture::SetUpTestSuite();
        applyStudioStyle(*qApp);
    }

    void SetUp() override
    {
        StudioModelFixture::SetUp();
        StudioModelOptions options;
        options.makePlayer = [this] {
            auto made = std::make_unique<RecordingPlayer>();
            player = made.get();
            return made;
        };
        options.chooseSyncFolder = [this] {
            ++folderPanels;
            return syncFolderChoice;
        };
        options.chooseExportDestination = [this](const ExportPanel& panel) {
            exportPanels.append(panel.proposedFileName);
            return exportChoice;
        };
        options.chooseImageFile = [this] {
            ++imagePanels;
            return imageChoice;
        };
        options.chooseFrameDestination = [this](const QString& name) {
            framePanels.append(name);
            return std::optional<QUrl>();
        };
        model = std::make_unique<StudioModel>(options);
        QCoreApplication::processEvents();

        MainWindow::Options windowOptions;
        windowOptions.openSettings = [this] { ++settingsOpened; };
        windowOptions.askAboutUnsavedChanges = [this](const QString& name, const QString& error) {
            unsavedQuestions.append(name + QStringLiteral(": ") + error);
            return unsavedChoice;
        };
        window = std::make_unique<MainWindow>(*model, windowOptions);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    RootWorkspaceView& root() { return *window->rootView(); }
    WorkspaceBar& bar() { return *window->rootView()->bar(); }

    // Opens `project` in the store as a launch would, with an empty history.
    void load(const Project& project)
    {
        model->store().loadProject(project);
        QCoreApplication::processEvents();
    }

    // A project of main-track clips laid end to end with these lengths.
    Project projectWithClips(std::initializer_list<double> lengths)
    {
        Project project = Project::makeNew();
        double start = 0;
        int index = 0;
        for (double length : lengths) {
            VideoClip clip;
            clip.assetID = mediaFile(QStringLiteral("clip%1.mp4").arg(index++));
            clip.timelineRange = {start, length};
            project.videoClips.append(clip);
            start += length;
        }
        return project;
    }

    QStringList exportPanels;
    std::optional<ExportChoice> exportChoice; // what the export's save panel answers
    std::optional<QString> imageChoice;       // what the Add Image panel answers
    int imagePanels = 0;
    QStringList framePanels;
    int settingsOpened = 0;
    // What closing the window asked when the project could not be saved
    // ("<name>: <error>"), and the answer it gets.
    QStringList unsavedQuestions;
    MainWindow::UnsavedChoice unsavedChoice = MainWindow::UnsavedChoice::keepOpen;
    std::unique_ptr<MainWindow> window;
};

} // namespace olvo
