#pragma once

#include "document/ProjectStore.h"
#include "document/SyncFolder.h"
#include "studio/RecordingPlayer.h"
#include "studio/StudioModel.h"
#include "support/TempDir.h"
#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>

namespace olvo::test {

// A studio model with a recording player over empty project storage, with
// the panels the model would show answered by the test.
class WorkspaceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No keyring answers here: the plug-in host starts without a token.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
        applyStudioStyle(*qApp);
    }

    void SetUp() override
    {
        SyncFolder::disable();
        QDir(ProjectStore::localProjectsFolder()).removeRecursively();
        StudioModelOptions options;
        if (!usesEnginePlayer())
            options.makePlayer = [this] {
                auto made = std::make_unique<RecordingPlayer>();
                player = made.get();
                return made;
            };
        options.chooseSyncFolder = [this] {
            ++folderPanels;
            return syncFolderChoice;
        };
        options.chooseExportDestination = [this](const ExportPanel& panel) -> std::optional<ExportChoice> {
            exportPanels.append(panel);
            return std::nullopt;
        };
        StudioModel::setTimelineWidth(900);
        model = std::make_unique<StudioModel>(options);
        QCoreApplication::processEvents();
    }

    // The engine's own preview player (real decoding and compositing) in
    // place of the recording one.
    virtual bool usesEnginePlayer() const { return false; }

    void TearDown() override
    {
        model.reset();
        SyncFolder::disable();
    }

    // A small file standing in for media; storage copies it byte for byte.
    QString mediaFile(const QString& name)
    {
        const QString path = media.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
        return mediaReference(QUrl::fromLocalFile(path));
    }

    VideoClip clip(double start, double duration, const QString& name = QStringLiteral("clip.mp4"))
    {
        VideoClip made;
        made.assetID = mediaFile(name);
        made.timelineRange = {start, duration};
        return made;
    }

    Project projectWithClips(const QString& name, int clips, double each = 2)
    {
        Project project = Project::makeNew();
        project.name = name;
        for (int i = 0; i < clips; ++i)
            project.videoClips.append(clip(i * each, each, name + QString::number(i) + ".mp4"));
        return project;
    }

    // Writes `project` to storage as another program would.
    static void store(const Project& project) { (void)ProjectStore::save(project); }

    EditorStore& editor() { return model->store(); }

    TempDir media;
    int folderPanels = 0;
    std::optional<QString> syncFolderChoice;
    QList<ExportPanel> exportPanels;
    RecordingPlayer* player = nullptr;
    std::unique_ptr<StudioModel> model;
};

} // namespace olvo::test
