// Project storage wired to the engine's asset library, as the studio model
// wires it: every reference that storage writes or loads is an asset ID the
// library knows.
#include "document/ProjectStore.h"

#include "TestFiles.h"
#include "document/SyncFolder.h"
#include "engine/AssetLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(ProjectStoreAssetLibraryTest, StoredAndLoadedReferencesAreLibraryAssets)
{
    // This test has no fixture to reset storage, so it turns the sync folder off itself before any
    // project path is asked for.
    SyncFolder::disable();
    AssetLibrary library;
    // Holds the library by reference, so the library has to outlive each call that receives this
    // registrar.
    const MediaRegistrar registrar = [&library](const QUrl& url) { return library.registerAsset(url); };

    test::TempDir outside;
    const QString source = outside.filePath("take one.mp4");
    test::writeFile(source, "not decoded by storage");
    Project project = Project::makeNew();
    VideoClip clip;
    clip.assetID = AssetLibrary::assetID(QUrl::fromLocalFile(source));
    VideoClip moved;
    // The %20 decodes to a space, so the name looked up in the media folder is "moved clip.mp4",
    // the file written there below.
    moved.assetID = "file:///another/machine/media/moved%20clip.mp4";
    project.videoClips = {clip, moved};
    const QString folder = ProjectStore::projectFolder(project.id);
    test::writeFile(folder + "/media/moved clip.mp4", "moved");

    ASSERT_EQ(ProjectStore::save(project, registrar), ProjectStore::SaveOutcome::saved);
    const QString adopted = AssetLibrary::assetID(QUrl::fromLocalFile(folder + "/media/take one.mp4"));
    // Fatal on purpose, because the next line dereferences the pointer.
    ASSERT_NE(library.asset(adopted), nullptr);
    EXPECT_EQ(library.asset(adopted)->localPath(), folder + "/media/take one.mp4");

    // A second, empty library shows that loading registers the references by itself: nothing the
    // save registered can be found in it.
    AssetLibrary fresh;
    const Project loaded =
        ProjectStore::load(project.id, [&fresh](const QUrl& url) { return fresh.registerAsset(url); });
    ASSERT_EQ(loaded.videoClips.size(), 2);
    EXPECT_EQ(loaded.videoClips[0].assetID, adopted);
    EXPECT_EQ(loaded.videoClips[1].assetID,
              AssetLibrary::assetID(QUrl::fromLocalFile(folder + "/media/moved clip.mp4")));
    for (const VideoClip& c : loaded.videoClips)
        EXPECT_NE(fresh.asset(c.assetID), nullptr) << c.assetID.toStdString();

    // Removes the project folder, which lies outside the temporary directory and would otherwise
    // stay behind.
    ProjectStore::deleteProject(project.id);
}

} // namespace
} // namespace olvo
