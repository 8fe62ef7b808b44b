#pragma once

#include "document/ProjectStore.h"
#include "RecordingPlayer.h"
#include "studio/StudioModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

namespace olvo {

using test::RecordingPlayer;

// A studio model with a recording player over empty project storage.
class StudioModelFixture : public ::testing::Test {
protected:
    // The plug-in host's maker, for fixtures that set it before SetUp.
    std::function<std::unique_ptr<QObject>(StudioModel&)> makePlugins;
    // Where moments are resolved against, for fixtures that set it.
    std::function<MomentRecordings()> momentRecordings;

    static void SetUpTestSuite()
    {
        // No keyring answers here: the plug-in host starts without a token.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
    }

    void SetUp() override
    {
        QDir(ProjectStore::localProjectsFolder()).removeRecursively();
        StudioModelOptions options;
        options.makePlayer = [this] {
            ++playersMade;
            auto made = std::make_unique<RecordingPlayer>();
            player = made.get();
            return made;
        };
        options.chooseSyncFolder = [this] {
            ++folderPanels;
            return syncFolderChoice;
        };
        options.chooseMediaFiles = [this] {
            ++mediaPanels;
            return mediaChoice;
        };
        options.makePlugins = makePlugins;
        options.momentRecordings = [this] { return momentRecordings ? momentRecordings() : MomentRecordings(); };
        StudioModel::setTimelineWidth(900);
        model = std::make_unique<StudioModel>(options);
        QCoreApplication::processEvents();
    }

    // A small file standing in for media; storage copies it byte for byte.
    QString mediaFile(const QString& name = QStringLiteral("clip.mp4"))
    {
        const QString path = media.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
        return mediaReference(QUrl::fromLocalFile(path));
    }

    Project projectWithClip(const QString& name)
    {
        Project project = Project::makeNew();
        project.name = name;
        VideoClip clip;
        clip.assetID = mediaFile(name + ".mp4");
        clip.timelineRange = {0, 2};
        project.videoClips.append(clip);
        return project;
    }

    static bool isStored(const QUuid& id)
    {
        for (const Project& project : ProjectStore::list())
            if (project.id == id)
                return true;
        return false;
    }

    static std::optional<Project> stored(const QUuid& id)
    {
        for (const Project& project : ProjectStore::list())
            if (project.id == id)
                return project;
        return std::nullopt;
    }

    // Puts a file where the project's folder would be, so writing it fails.
    static void blockStorage(const QUuid& id)
    {
        const QString folder = ProjectStore::localProjectsFolder() + "/" + id.toString(QUuid::WithoutBraces).toUpper();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // Opens the launch project and waits until the stored projects are read.
    void launch()
    {
        model->openLaunchProject();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model->isOpeningLaunchProject(); }, 20000));
    }

    // Lets the reload loop run to its end.
    // Lets the rebuild and the write of the reload loop happen; on a loaded
    // machine their timers fire late, so it also waits until none is pending.
    void settle() const
    {
        QTest::qWait(StudioModel::rebuildDelayMs + StudioModel::saveDelayMs + 200);
        if (model)
            QTest::qWaitFor([this] { return !model->isReloadPending(); }, 10000);
    }

    test::TempDir media;
    int playersMade = 0;
    int folderPanels = 0;
    std::optional<QString> syncFolderChoice;
    int mediaPanels = 0;
    QList<QUrl> mediaChoice; // empty: the panel is dismissed
    RecordingPlayer* player = nullptr;
    std::unique_ptr<StudioModel> model;
};

} // namespace olvo
