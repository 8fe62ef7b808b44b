/*
 * Runs the studio model's editing commands and reads the outcome back from the store, the banner,
 * the recording player or the stored projects. The fixture gives each test a new model over
 * emptied storage, so the cuts are simply the running sums of the lengths passed to appendClip.
 * Commands that must do nothing are caught by a count that stays put: the store's revision for
 * edits, syncRevision for reloads of the drafts, the player's list for seeks. Jumps and trims work
 * from the playhead, so it is set before each of them or left where the last jump put it.
 */
#include "StudioModelFixture.h"

#include "document/SyncFolder.h"
#include "engine/AssetLibrary.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using StudioCommandsTest = StudioModelFixture;

TEST_F(StudioCommandsTest, SnappingSaysItsNewState)
{
    // The starting state is read rather than assumed, and the second toggle brings it back.
    const bool before = model->store().snappingEnabled();
    const qint64 revision = model->store().revision();
    model->toggleSnapping();
    EXPECT_EQ(model->store().snappingEnabled(), !before);
    EXPECT_EQ(model->banner(), before ? QStringLiteral("Snapping off") : QStringLiteral("Snapping on"));
    model->toggleSnapping();
    EXPECT_EQ(model->banner(), before ? QStringLiteral("Snapping on") : QStringLiteral("Snapping off"));
    // Neither toggle may count as an edit of the project.
    EXPECT_EQ(model->store().revision(), revision);
}

TEST_F(StudioCommandsTest, ZoomStaysBetweenTheFittingZoomAndTheCap)
{
    // An empty project fits at the cap.
    model->zoomToFit();
    EXPECT_EQ(model->store().zoom(), 400);

    // The fixture sets the timeline 900 wide; the fit spreads the 41 s over 820 of it.
    model->store().appendClip(mediaFile(), 41, 0);
    model->zoomToFit();
    EXPECT_DOUBLE_EQ(model->store().zoom(), 20); // 820 / 41

    model->store().setZoom(350);
    // The factor multiplies the current zoom: 350 × 1.4 = 490, cut to 400.
    model->zoom(1.4);
    EXPECT_EQ(model->store().zoom(), 400);

    // Unbounded, twenty steps would end near 400 / 1.4^20, about 0.5. They stop at 12, which is
    // below the 20 that fits this project.
    for (int i = 0; i < 20; ++i)
        model->zoom(1 / 1.4);
    EXPECT_DOUBLE_EQ(model->store().zoom(), 12);
}

TEST_F(StudioCommandsTest, TrimToPlayheadTakesTheSelectedClipElseTheOneUnderThePlayhead)
{
    // Media 10 s long, measured before: trims may lengthen the clips up to it.
    AssetLibrary::shared().setDuration(10, mediaFile());
    // The clips lie at 0–4 and 4–8, so a playhead at 5 is inside the second while the first is
    // selected.
    model->store().appendClip(mediaFile(), 4, 0);
    model->store().appendClip(mediaFile(), 4, 0);
    const QUuid first = model->store().project().videoClips.at(0).id;
    const QUuid second = model->store().project().videoClips.at(1).id;

    model->store().setPlayhead(5);
    model->store().setSelection(Selection::videoClip(first));
    model->trimToPlayhead(TrimEdge::trailing); // the selection wins over the clip under the playhead
    EXPECT_EQ(model->store().project().videoClips.at(0).id, first);
    // The trailing edge follows the playhead outwards too: the first clip grows from 4 to 5 s,
    // which its 10 s of media allow, and the second keeps its length.
    EXPECT_DOUBLE_EQ(model->store().project().videoClips.at(0).timelineRange.duration, 5);
    EXPECT_DOUBLE_EQ(model->store().project().videoClips.at(1).timelineRange.duration, 4);

    // A selection that is no video clip does not block the command; it falls back to the clip
    // under the playhead.
    model->store().setSelection(Selection::overlay(QUuid::createUuid()));
    // The end is read back, since lengthening the first clip may have moved the second.
    const double secondEnd = model->store().project().videoClips.at(1).timelineRange.end();
    model->store().setPlayhead(secondEnd - 1);
    model->trimToPlayhead(TrimEdge::trailing);
    EXPECT_EQ(model->store().project().videoClips.at(1).id, second);
    EXPECT_NEAR(model->store().project().videoClips.at(1).timelineRange.end(), secondEnd - 1, 1e-9);

    // Nothing under the playhead: nothing happens.
    const qint64 revision = model->store().revision();
    model->store().setSelection(Selection());
    // A clip does not contain its own end, so at the project's duration there is no clip to trim.
    model->store().setPlayhead(model->store().project().duration());
    model->trimToPlayhead(TrimEdge::trailing);
    EXPECT_EQ(model->store().revision(), revision);
}

TEST_F(StudioCommandsTest, TrimToPlayheadDoesNotLengthenAClipWhoseMediaLengthIsUnknown)
{
    model->store().appendClip(mediaFile(QStringLiteral("unmeasured.mp4")), 4, 0);
    model->store().appendClip(mediaFile(QStringLiteral("after.mp4")), 4, 0);
    model->store().setSelection(Selection::videoClip(model->store().project().videoClips.at(0).id));
    // The playhead lies 2 s past the selected clip's end. With no media length to check against,
    // the trim is refused rather than risk running past the media.
    model->store().setPlayhead(6);
    model->trimToPlayhead(TrimEdge::trailing);
    EXPECT_DOUBLE_EQ(model->store().project().videoClips.at(0).timelineRange.duration, 4);
    // Shortening needs no media length, so 4 s may become 3 s.
    model->store().setPlayhead(3);
    model->trimToPlayhead(TrimEdge::trailing);
    EXPECT_DOUBLE_EQ(model->store().project().videoClips.at(0).timelineRange.duration, 3);
}

TEST_F(StudioCommandsTest, ACutBetweenFramesIsJumpedToAtItsFirstFrame)
{
    // The second clip starts between frames 120 and 121 of 30 a second: a
    // paused preview at 4.01 would show frame 120, the first clip's last.
    model->store().appendClip(mediaFile(), 4.01, 0);
    model->store().appendClip(mediaFile(), 6, 0);
    model->store().setPlayhead(0);
    model->jumpToCut(true);
    // 4.01 × 30 = 120.3, rounded up to frame 121, about 4.033 s.
    EXPECT_DOUBLE_EQ(model->store().playhead(), 121.0 / 30);
    model->jumpToCut(true);
    EXPECT_DOUBLE_EQ(model->store().playhead(), 10.01) << "the end stays where it is";
    model->jumpToCut(false);
    EXPECT_DOUBLE_EQ(model->store().playhead(), 121.0 / 30);
    // The raw cut at 4.01 is 0.023 s behind the playhead, beyond the 0.01 s tolerance. Were it
    // compared unrounded, it would count as the previous cut and the jump would stay on frame 121
    // instead of reaching 0.
    model->jumpToCut(false);
    EXPECT_DOUBLE_EQ(model->store().playhead(), 0);
}

TEST_F(StudioCommandsTest, JumpsBetweenCutsAndSeeksInsideTheProject)
{
    model->store().appendClip(mediaFile(), 4, 0);
    model->store().appendClip(mediaFile(), 6, 0);
    // The cuts are at 0, 4 and 10. One within 0.01 s of the playhead counts as already reached, so
    // 3.995 goes forward to 10 and 4.005 back to 0.
    struct Case {
        double from;
        bool forward;
        double to;
    };
    const Case cases[] = {
        {3.995, true, 10}, // 4 is within 0.01 s
        {4.005, false, 0},
        {0, true, 4},
        {10, true, 10},    // nothing beyond the end
        {0, false, 0},
    };
    for (const Case& c : cases) {
        model->store().setPlayhead(c.from);
        model->jumpToCut(c.forward);
        EXPECT_DOUBLE_EQ(model->store().playhead(), c.to) << c.from << (c.forward ? " forward" : " backward");
    }

    // Cleared so that the list holds just what the three seeks below send.
    player->seeks.clear();
    model->seek(-3);
    model->seek(99);
    // NaN cannot be clamped to the project's range, so it is dropped: the player gets two seeks
    // and the playhead stays at 10.
    model->seek(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(player->seeks, (QList<double>{0, 10}));
    EXPECT_EQ(model->store().playhead(), 10);
}

TEST_F(StudioCommandsTest, RenamingTrimsTheNameAndReloadsTheDrafts)
{
    QSignalSpy drafts(model.get(), &StudioModel::syncRevisionChanged);
    model->store().appendClip(mediaFile(), 2, 0);
    model->renameProject(model->store().project().id, QStringLiteral("  Trip \n"));
    EXPECT_EQ(model->store().project().name, "Trip");
    EXPECT_EQ(stored(model->store().project().id)->name, "Trip");
    EXPECT_EQ(model->syncRevision(), 1);

    // Nothing is left of this name after trimming, so the rename is ignored and no reload is
    // announced.
    model->renameProject(model->store().project().id, QStringLiteral("   "));
    EXPECT_EQ(model->syncRevision(), 1);

    // Saved past the model, which leaves syncRevision alone; the rename then has to reach a
    // project that is not open.
    Project other = projectWithClip("Other");
    ASSERT_EQ(ProjectStore::save(other), ProjectStore::SaveOutcome::saved);
    model->renameProject(other.id, QStringLiteral("Renamed"));
    EXPECT_EQ(stored(other.id)->name, "Renamed");
    model->renameProject(QUuid::createUuid(), QStringLiteral("Nowhere")); // dropped silently
    // The unknown id still counts: one step each for the open project, the other one and the
    // missing one.
    EXPECT_EQ(model->syncRevision(), 3);
    EXPECT_EQ(drafts.count(), 3);
}

TEST_F(StudioCommandsTest, SyncFolderCommandsReportInTheBanner)
{
    model->chooseSyncFolder(); // dismissed
    EXPECT_EQ(folderPanels, 1);
    EXPECT_EQ(model->banner(), std::nullopt);

    // The folder is never created, so choosing it fails and the drafts are not reloaded.
    syncFolderChoice = media.filePath("missing");
    model->chooseSyncFolder();
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't use that folder — ")));
    EXPECT_EQ(model->syncRevision(), 0);

    ASSERT_TRUE(QDir().mkpath(media.filePath("Olvo")));
    // With the slash at its end the path's last part is empty; the banner must still find the name
    // “Olvo”.
    syncFolderChoice = media.filePath("Olvo") + "/";
    model->chooseSyncFolder();
    EXPECT_EQ(model->banner(),
        QStringLiteral("Syncing projects with “Olvo”. Pick the same folder on your other devices."));
    EXPECT_TRUE(SyncFolder::isEnabled());
    EXPECT_EQ(model->syncRevision(), 1);

    model->stopSyncing();
    // Stopping again is harmless but still raises syncRevision, from 2 to 3.
    model->stopSyncing();
    EXPECT_FALSE(SyncFolder::isEnabled());
    EXPECT_EQ(model->banner(), QStringLiteral("Projects are now kept on this computer only."));
    EXPECT_EQ(model->syncRevision(), 3);
}

} // namespace
} // namespace olvo
