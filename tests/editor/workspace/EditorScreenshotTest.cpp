/*
 * Renders the full editor workspace once and saves the picture. It generates colour-bar videos,
 * builds a project from them with text and sticker overlays, opens that in the model, selects the
 * first clip and moves the playhead before the view is created. It then waits for the player
 * picture and both clip thumbnails, since these arrive asynchronously, and saves the screenshot
 * last so that it holds loaded content.
 */
#include "editor/workspace/EditorWorkspaceView.h"

#include "WorkspaceFixture.h"
#include "editor/player/PlayerPane.h"
#include "editor/player/PlayerView.h"
#include "editor/workspace/ClipRow.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/MediaList.h"
#include "platform/media/MediaFixtures.h"
#include "support/Screenshot.h"

#include <QSignalSpy>

namespace olvo {
namespace {

// The whole editor over a real preview player: a project of two clips of
// colour bars, a title, a caption and a sticker, the first clip selected.
class EditorScreenshotTest : public test::WorkspaceFixture {
protected:
    bool usesEnginePlayer() const override { return true; }

    static QString bars(const QString& source)
    {
        // At 30 frames a second, a keyframe interval of 15 puts a keyframe every half second, so a
        // seek to 1.0 has one close by.
        return test::cachedMedia({"-f", "lavfi", "-i", source + "=size=360x640:rate=30:duration=3", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p", "-g", "15"},
                                 "mp4");
    }

    Project demoProject()
    {
        Project project = Project::makeNew();
        project.name = "Studio tour";
        const QStringList sources{bars("testsrc2"), bars("smptebars")};
        double start = 0;
        for (const QString& source : sources) {
            // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
            // return a Project.
            EXPECT_FALSE(source.isEmpty());
            VideoClip made;
            made.assetID = StudioModel::registrar()(QUrl::fromLocalFile(source));
            made.timelineRange = {start, 3};
            project.videoClips.append(made);
            // The step equals the clip length, so the clips lie end to end: 0 to 3 and 3 to 6
            // seconds.
            start += 3;
        }
        TextOverlay title;
        title.text = "Olvo Studio";
        title.timelineRange = {0, 4};
        title.transform.position.base = Point{0, 0.3};
        title.followsClips = false;
        project.textOverlays.append(title);
        TextOverlay caption;
        caption.text = "on Linux";
        caption.isCaption = true;
        caption.fontSize = 22;
        caption.timelineRange = {0.5, 3};
        caption.transform.position.base = Point{0, -0.3};
        caption.followsClips = false;
        project.textOverlays.append(caption);
        StickerOverlay sticker;
        sticker.timelineRange = {0, 5};
        sticker.transform.position.base = Point{0.3, 0.1};
        project.stickers.append(sticker);
        return project;
    }
};

TEST_F(EditorScreenshotTest, TheWholeEditorWithAProjectLoaded)
{
    model->open(demoProject());
    editor().setSelection(Selection::videoClip(editor().project().videoClips[0].id));
    // One second falls inside the first clip, the title (0 to 4), the caption (0.5 to 3.5) and the
    // sticker (0 to 5), so they all belong in the picture.
    editor().setPlayhead(1.0);
    model->seek(1.0);

    EditorWorkspaceView view(*model);
    view.resize(1440, 860);
    view.show();

    PlayerView* picture = view.player()->playerView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->pictureRect().isEmpty(); }, 20000))
        << "the player shows a frame";
    const QList<ClipRow*> rows = qobject_cast<MediaList*>(view.library()->content())->rows();
    // Stops here on a wrong count, because the wait below indexes both rows.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rows[0]->thumbnail().isNull() && !rows[1]->thumbnail().isNull(); }, 10000));
    // Keeps the event loop running a little longer so that pending repaints are handled before the
    // picture is taken.
    QTest::qWait(300);

    EXPECT_EQ(view.inspector()->content(), PropertiesPane::Content::tabs);
    test::saveScreenshot(view, "editor-workspace");
}

} // namespace
} // namespace olvo
