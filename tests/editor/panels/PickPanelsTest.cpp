// The replace and overlay panels over real imports: a chooser that stands in
// for the file dialog hands them files made by ffmpeg, which the studio's
// media import copies into a private temporary folder and measures.
#include "PanelTestSupport.h"
#include "editor/panels/OverlayPanel.h"
#include "editor/panels/PanelMediaPicker.h"
#include "editor/panels/PanelToggle.h"
#include "editor/panels/ReplacePanel.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/import/FileCopy.h"
#include "studio/import/MediaImport.h"
#include "ui/PanelPrompt.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include <sys/stat.h>

namespace olvo {
namespace {

using test::click;

// Whether the spied signal came: already, or within the wait (a pick that
// fails at once may finish before the click returns).
bool arrived(QSignalSpy& spy, int count = 1)
{
    // The count is looked at first because wait only returns true for an emission that comes after
    // it starts; a signal already in would otherwise cost the full 30 s and then fail. One wait
    // ends at the next emission whatever the total, so a caller that asks for 2 must already have
    // the first.
    return spy.count() >= count || spy.wait(30000);
}

// Fixture for panels that pick media. It replaces the two static hooks of PanelMediaPicker, the
// chooser and the importer, so a click on a pick button runs the panel's own code and a real
// import, with no dialog. A test sets next, clicks, and waits for the panel's finished signal
// before it reads the project.
class PickPanelsTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs and clears the hooks.
        ASSERT_TRUE(dir.isValid());
        // The private folder is a subfolder, so source files that tests write straight into dir,
        // such as notes.txt and card.png, are neither listed by folderEntries nor taken for copies
        // by files->contains.
        files = std::make_unique<TemporaryFiles>(dir.filePath(QStringLiteral("tmp")));
        // Each call records the title it was given and answers with whatever next holds at that
        // moment. An empty next plays the user dismissing the dialog, and an empty titles list
        // proves that no chooser was opened.
        PanelMediaPicker::setChooser([this](const QString& title) -> std::optional<QUrl> {
            titles.append(title);
            return next;
        });
        PanelMediaPicker::setImporter([this](QUrl url) { return importInto(std::move(url)); });
    }

    void TearDown() override
    {
        // Both hooks are static and hold this fixture's this pointer, so they must be emptied
        // before the fixture is destroyed; the next test would otherwise call into a dead object.
        PanelMediaPicker::setChooser({});
        PanelMediaPicker::setImporter({});
    }

    // The studio's import of the panels, into this test's folder and library.
    QCoro::Task<MediaPickOutcome> importInto(QUrl url)
    {
        // At least one turn of the event loop, however quick the copy, so
        // that the panel is seen while it works.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // The options carry plain pointers to fixture members, and the import goes on using them
        // after this coroutine suspends. A test therefore has to wait for the import's result
        // before it ends.
        MediaImport::Options options;
        options.files = files.get();
        options.library = &library;
        const MediaPickOutcome outcome = co_await PanelMediaPicker::importWithMediaImport(std::move(url), options);
        // Runs when the copy and the measuring are over but the panel has not yet been given the
        // outcome. Tests use it to change the project or the playhead as a user might during a
        // slow import.
        if (beforeArrival)
            beforeArrival();
        co_return outcome;
    }

    static QUrl video(double seconds)
    {
        // A plain blue picture of 32 by 32 at 10 frames a second, which keeps the encoding cheap.
        // Only the length matters to the tests, and they compare it with a tolerance of 0.05 s
        // because an encoded file need not measure exactly as asked.
        const QString file = test::cachedMedia({"-f", "lavfi", "-i", QStringLiteral("color=c=blue:s=32x32:r=10:d=%1").arg(seconds),
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                               QStringLiteral("mp4"));
        // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot stand in a
        // function that returns one. The same holds for the other helpers that make files.
        EXPECT_FALSE(file.isEmpty());
        return QUrl::fromLocalFile(file);
    }

    static QUrl sound()
    {
        // Two seconds of a sine tone with no video stream, for the case of media that imports but
        // cannot be shown.
        const QString file = test::cachedMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"},
                                               QStringLiteral("m4a"));
        EXPECT_FALSE(file.isEmpty());
        return QUrl::fromLocalFile(file);
    }

    QUrl textFile()
    {
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        // The QFile closes when the function returns, which flushes the text to disk before the
        // importer opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie\n");
        return QUrl::fromLocalFile(path);
    }

    // What is in the private folder, the copies and anything half-written.
    QStringList folderEntries() const
    {
        // Hidden is needed because half-written copies have names that begin with a dot, and
        // entryList leaves those out by default; without it the checks for leftovers would pass
        // whatever was there.
        return QDir(files->folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // A project whose first clip is 6 s at 2x before a 4 s clip.
    void useSixSecondsAtDouble()
    {
        Project p = project();
        // At double speed 6 s on the timeline use up 12 s of footage. Media shorter than 12 s must
        // therefore shorten the clip, and longer media must leave it at 6 s.
        p.videoClips[0].timelineRange.duration = 6;
        p.videoClips[0].speed = 2;
        // The start offset and the saturation are set away from their defaults so that a test can
        // tell what a replacement resets, the offset, from what it keeps, the colour.
        p.videoClips[0].sourceStart = 1.5;
        p.videoClips[0].color.saturation.base = 0.3;
        p.rippleMainTrack();
        store->loadProject(p);
        selectFirstClip();
    }

    // Declared before files, so it is destroyed after it: the folder on disk outlasts the object
    // that works inside it.
    QTemporaryDir dir;
    std::unique_ptr<TemporaryFiles> files;
    AssetLibrary library;
    // What the chooser returns on the next pick; it stays set after a pick, so a test can still
    // read the source's name and size from it.
    std::optional<QUrl> next;
    QStringList titles;
    // Optional hook that importInto calls just before it returns; empty means that nothing happens
    // in between.
    std::function<void()> beforeArrival;
};

// ---- Replace -------------------------------------------------------------------

TEST_F(PickPanelsTest, ReplaceShowsThePromptOrTheCurrentClip)
{
    // One panel is kept through all the selections, so the test also shows that it follows the
    // store and does not only read the selection when it is built.
    auto panel = show<ReplacePanel>();
    for (const Selection& selection : {Selection(), Selection::audio(project().audioClips[0].id),
                                       Selection::text(project().textOverlays[0].id),
                                       Selection::sticker(project().stickers[0].id)}) {
        store->setSelection(selection);
        EXPECT_FALSE(panel->showsContent());
        EXPECT_EQ(panel->prompt()->message(), "Select a clip to replace");
        EXPECT_EQ(panel->prompt()->systemImage(), "arrow.triangle.2.circlepath");
    }
    store->setSelection(Selection::videoClip(project().videoClips[1].id));
    ASSERT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->explanation()->text(), QString::fromUtf8("Keeps this clip's effects, speed and\nposition — only the footage changes"));
    EXPECT_EQ(panel->pickButton()->text(), "Choose replacement");
    EXPECT_TRUE(panel->pickButton()->isEnabled());
    EXPECT_EQ(panel->currentLabel()->text(), "Current: 4.0s at 1.00x");
    EXPECT_FALSE(panel->mainTrackPrompt()->isVisible());
}

TEST_F(PickPanelsTest, AnOverlayCannotBeReplaced)
{
    store->setSelection(Selection::overlay(project().overlays[0].id));
    auto panel = show<ReplacePanel>();
    ASSERT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->currentLabel()->text(), "Current: 2.0s at 1.00x");
    EXPECT_FALSE(panel->pickButton()->isEnabled());
    ASSERT_TRUE(panel->mainTrackPrompt()->isVisible());
    EXPECT_EQ(panel->mainTrackPrompt()->message(), "Select a clip to replace");
    next = video(2);
    // The mouse click tries the disabled button, and the direct call goes round it, so the panel
    // has to refuse an overlay by itself. With next already set, a chooser opened by mistake would
    // leave its title in titles.
    QTest::mouseClick(panel->pickButton(), Qt::LeftButton, {}, panel->pickButton()->rect().center());
    panel->chooseReplacement();
    EXPECT_TRUE(titles.isEmpty()) << "no chooser for an overlay";
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(PickPanelsTest, ReplacementKeepsTheClipAndFitsTheNewFootage)
{
    struct Case {
        double mediaSeconds;
        double expectedDuration;
    };
    // The new length is the footage divided by the speed, but never more than the old length: 10 s
    // at 2x gives 5 s, while 20 s at 2x would give 10 s and is held at the clip's 6 s.
    for (const Case& c : {Case{10, 5}, Case{20, 6}}) {
        SCOPED_TRACE(c.mediaSeconds);
        useSixSecondsAtDouble();
        const Project before = project();
        auto panel = show<ReplacePanel>();
        next = video(c.mediaSeconds);
        // The spy is made before the click, because an emission that comes before it exists is not
        // counted.
        QSignalSpy finished(panel.get(), &ReplacePanel::replaceFinished);
        click(panel->pickButton());
        EXPECT_EQ(titles.last(), "Choose Replacement");
        EXPECT_TRUE(panel->isWorking());
        EXPECT_TRUE(panel->activity()->isVisible());
        EXPECT_FALSE(panel->pickButton()->isVisible()) << "no second pick while one is loading";
        ASSERT_TRUE(arrived(finished));

        EXPECT_FALSE(panel->isWorking());
        EXPECT_TRUE(panel->pickButton()->isVisible());
        EXPECT_FALSE(panel->failureLabel()->isVisible());
        const VideoClip& clip = firstClip();
        EXPECT_EQ(clip.id, before.videoClips[0].id);
        EXPECT_NE(clip.assetID, before.videoClips[0].assetID);
        EXPECT_EQ(clip.sourceStart, 0) << "the new footage starts at its beginning";
        EXPECT_EQ(clip.speed, 2);
        EXPECT_EQ(clip.color, before.videoClips[0].color);
        EXPECT_NEAR(clip.timelineRange.duration, c.expectedDuration, 0.05);
        // The second clip has to start where the first one now ends, at 5 s or 6 s, so a shortened
        // clip leaves no gap on the main track.
        EXPECT_NEAR(project().videoClips[1].timelineRange.start, clip.timelineRange.duration, 1e-9);
        EXPECT_EQ(panel->currentLabel()->text(), QString::asprintf("Current: %.1fs at 2.00x", clip.timelineRange.duration));

        // The footage is a private copy, complete under its final name.
        const QString copy = QUrl(clip.assetID).toLocalFile();
        EXPECT_TRUE(files->contains(copy)) << copy.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
        // The mask drops the file type bits from st_mode; what is left must be read and write for
        // the owner and nothing for anyone else.
        EXPECT_EQ(info.st_mode & 0777, 0600);
        EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(next->toLocalFile()).size());
        for (const QString& entry : folderEntries())
            EXPECT_FALSE(entry.startsWith(QStringLiteral(".partial-"))) << "nothing half-written stays behind";

        // The new footage, the new length and the shift of the following clip form a single undo
        // step, so one undo has to bring back a project equal to the snapshot taken before the
        // pick.
        EXPECT_EQ(store->undoStack().size(), 1);
        store->undo();
        EXPECT_EQ(project(), before);
    }
}

TEST_F(PickPanelsTest, AFailedReplacementSaysWhyAndChangesNothing)
{
    selectFirstClip();
    const Project before = project();
    auto panel = show<ReplacePanel>();
    next = textFile();
    QSignalSpy finished(panel.get(), &ReplacePanel::replaceFinished);
    click(panel->pickButton());
    ASSERT_TRUE(arrived(finished));
    EXPECT_EQ(project(), before);
    EXPECT_TRUE(store->undoStack().isEmpty());
    ASSERT_TRUE(panel->failureLabel()->isVisible());
    EXPECT_EQ(panel->failureLabel()->text(),
              QString::fromUtf8("Couldn't import “notes.txt” — it isn't a video, audio or image file."));
    EXPECT_TRUE(folderEntries().isEmpty()) << "the refused copy is removed";

    // Dismissing the chooser starts nothing; the next pick clears the text.
    next.reset();
    click(panel->pickButton());
    // The dismissed chooser must not emit the finished signal, so the count still stands at the
    // one from the refused text file.
    EXPECT_EQ(finished.count(), 1);
    next = video(2);
    click(panel->pickButton());
    // Read before the new import has ended: the old message goes when a pick starts, not when it
    // succeeds.
    EXPECT_FALSE(panel->failureLabel()->isVisible());
    // One signal is already in from the refused file, so the second is the one to wait for.
    ASSERT_TRUE(arrived(finished, 2));
    EXPECT_EQ(store->undoStack().size(), 1);
}

TEST_F(PickPanelsTest, ASoundFileIsNoFootage)
{
    selectFirstClip();
    const Project before = project();
    auto panel = show<ReplacePanel>();
    next = sound();
    QSignalSpy finished(panel.get(), &ReplacePanel::replaceFinished);
    click(panel->pickButton());
    ASSERT_TRUE(arrived(finished));
    EXPECT_EQ(project(), before);
    EXPECT_TRUE(store->undoStack().isEmpty());
    // Audio is a kind of file the importer accepts, so the wording is “Couldn't use” where the
    // text file got “Couldn't import”. The name comes from next because the helper, not the test,
    // decides what the file is called.
    EXPECT_EQ(panel->failureLabel()->text(), QString::fromUtf8("Couldn't use “") + next->fileName()
                                                 + QString::fromUtf8("” — it has no picture."));
    EXPECT_TRUE(folderEntries().isEmpty()) << "its copy is removed";
}

TEST_F(PickPanelsTest, APictureBecomesAStillClip)
{
    selectFirstClip();
    const QString path = dir.filePath(QStringLiteral("card.png"));
    QImage card(48, 32, QImage::Format_RGB32);
    card.fill(Qt::yellow);
    ASSERT_TRUE(card.save(path));
    auto panel = show<ReplacePanel>();
    next = QUrl::fromLocalFile(path);
    QSignalSpy finished(panel.get(), &ReplacePanel::replaceFinished);
    click(panel->pickButton());
    ASSERT_TRUE(arrived(finished));
    EXPECT_FALSE(panel->failureLabel()->isVisible()) << panel->failureLabel()->text().toStdString();
    // A still has a fixed length. The clip was 5 s at normal speed, so the 3 s of picture are too
    // short for it and the clip shrinks to them.
    EXPECT_NEAR(firstClip().timelineRange.duration, MediaImport::stillDuration, 0.05) << "a 5 s clip, 3 s of picture";
    EXPECT_TRUE(files->contains(QUrl(firstClip().assetID).toLocalFile()));
}

TEST_F(PickPanelsTest, AClipDeletedWhileItsFootageLoadsTakesNoStep)
{
    selectFirstClip();
    const QUuid id = firstClip().id;
    auto panel = show<ReplacePanel>();
    // The clip is taken out through setProject, which adds no undo step here. The empty undo stack
    // at the end therefore shows that the late replacement added none either.
    beforeArrival = [this, id] {
        Project p = project();
        p.videoClips.removeIf([id](const VideoClip& clip) { return clip.id == id; });
        store->setProject(p);
    };
    next = video(2);
    QSignalSpy finished(panel.get(), &ReplacePanel::replaceFinished);
    click(panel->pickButton());
    ASSERT_TRUE(arrived(finished));
    EXPECT_TRUE(store->undoStack().isEmpty()) << "no empty undo step";
    EXPECT_EQ(panel->failureLabel()->text(), "The clip was removed before its new footage arrived.");
}

TEST_F(PickPanelsTest, AReplacementOutlivesItsPanel)
{
    selectFirstClip();
    const QUuid id = firstClip().id;
    auto panel = show<ReplacePanel>();
    next = video(3);
    // The store is spied on because the panel, and its finished signal with it, is gone before the
    // import ends. This works only while selecting a clip raises no revision; if it did, the wait
    // would end too early.
    QSignalSpy revisions(store.get(), &EditorStore::revisionChanged);
    click(panel->pickButton());
    // The user selects another clip and leaves the tool while it loads.
    store->setSelection(Selection::videoClip(project().videoClips[1].id));
    // Destroys the panel while its import is still suspended. The rest of the work must not touch
    // the panel, and it must use the clip remembered at the pick, not the present selection.
    panel.reset();
    ASSERT_TRUE(arrived(revisions));
    EXPECT_EQ(firstClip().id, id);
    EXPECT_EQ(firstClip().sourceStart, 0);
    EXPECT_NEAR(firstClip().timelineRange.duration, 3, 0.05) << "the clip selected at the pick was replaced";
    EXPECT_EQ(project().videoClips[1].assetID, "file:///media/clip5.mp4");
}

// ---- Overlay -------------------------------------------------------------------

class OverlayPanelTest : public PickPanelsTest {
protected:
    // Replaces the project's overlays with one for each pair of layer and time range. They keep
    // the order of the list, so overlays[0] in a test is the first pair whatever its layer is.
    void useOverlays(const QList<std::pair<qint64, TimeRange>>& layers)
    {
        Project p = project();
        p.overlays.clear();
        for (const auto& [layer, range] : layers) {
            OverlayClip overlay;
            overlay.layer = layer;
            // Numbered by how many overlays are already there, o0, o1 and so on, so that no two
            // share an asset.
            overlay.video.assetID = QStringLiteral("file:///media/o%1.mp4").arg(p.overlays.size());
            overlay.video.timelineRange = range;
            p.overlays.append(overlay);
        }
        store->loadProject(p);
    }

    static QStringList rowTexts(const OverlayPanel& panel)
    {
        QStringList texts;
        for (const OverlayLayerRow* row : panel.rows())
            texts.append(row->layerText() + u' ' + row->durationText());
        return texts;
    }
};

TEST_F(OverlayPanelTest, WithoutOverlaysTheButtonAndThePrompt)
{
    useOverlays({});
    auto panel = show<OverlayPanel>();
    ASSERT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->addButton()->text(), "Add overlay video");
    EXPECT_EQ(panel->addButton()->symbol(), "plus");
    ASSERT_TRUE(panel->emptyPrompt()->isVisible());
    EXPECT_EQ(panel->emptyPrompt()->message(), "Overlays sit above the main track\nand can be moved, scaled and masked");
    EXPECT_TRUE(panel->rows().isEmpty());
}

TEST_F(OverlayPanelTest, RowsFromTheHighestLayerDown)
{
    struct Case {
        const char* name;
        QList<std::pair<qint64, TimeRange>> layers;
        QStringList rows;
    };
    // A time range is a start and a length, and the row shows the length with one decimal: {1,
    // 2.34} reads 2.3s. Layers given as 1, 3, 2 are listed as 3, 2, 1, and two overlays on the
    // same layer keep the project's order.
    const Case cases[] = {
        {"1, 3, 2", {{1, {0, 12}}, {3, {0, 2}}, {2, {1, 2.34}}}, {"Layer 3 2.0s", "Layer 2 2.3s", "Layer 1 12.0s"}},
        {"one layer shared", {{1, {0, 1}}, {1, {2, 1.5}}}, {"Layer 1 1.0s", "Layer 1 1.5s"}},
        {"a single overlay", {{1, {0, 4}}}, {"Layer 1 4.0s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useOverlays(c.layers);
        auto panel = show<OverlayPanel>();
        EXPECT_FALSE(panel->emptyPrompt()->isVisible());
        EXPECT_EQ(rowTexts(*panel), c.rows);
        const QList<OverlayLayerRow*>& rows = panel->rows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The arrows depend on the row's place and not on its layer number: the first row
            // cannot rise and the last cannot sink, even when both are on layer 1. A single
            // overlay has both arrows disabled.
            EXPECT_EQ(rows[i]->upButton()->isEnabled(), i > 0);
            EXPECT_EQ(rows[i]->downButton()->isEnabled(), i < rows.size() - 1);
            EXPECT_EQ(rows[i]->upButton()->accessibleName(), "Bring forward");
            EXPECT_EQ(rows[i]->downButton()->accessibleName(), "Send backward");
            EXPECT_EQ(rows[i]->deleteButton()->accessibleName(), "Delete overlay");
        }
    }
}

TEST_F(OverlayPanelTest, SelectRaiseLowerAndDelete)
{
    // Three overlays side by side in time, on layers 1, 2 and 3.
    useOverlays({{1, {0, 3}}, {2, {3, 3}}, {3, {6, 3}}});
    const QUuid bottom = project().overlays[0].id;
    const QUuid middle = project().overlays[1].id;
    const QUuid top = project().overlays[2].id;
    auto panel = show<OverlayPanel>();
    // Finds the row by overlay id on every use, since an edit replaces the row widgets and a
    // pointer kept from before would dangle.
    auto row = [&panel](const QUuid& id) -> OverlayLayerRow* {
        QApplication::processEvents(); // rows of a former state go once their click returned
        for (OverlayLayerRow* row : panel->rows())
            if (row->overlayID() == id)
                return row;
        ADD_FAILURE() << "no row";
        return nullptr;
    };
    auto layer = [this](const QUuid& id) {
        for (const OverlayClip& overlay : project().overlays)
            if (overlay.id == id)
                return overlay.layer;
        // Stands for an overlay that is no longer in the project. The cast gives both return
        // statements the same type, which a lambda without a stated return type requires.
        return qint64(-1);
    };

    click(row(bottom)->selectButton());
    EXPECT_EQ(store->selection(), Selection::overlay(bottom));
    EXPECT_TRUE(store->undoStack().isEmpty()) << "selecting is no edit";

    // Each arrow is the document's layer move, one undo step.
    Project expected = project();
    // The expected result comes from the same function applied to a copy, with true for up and
    // false for down, so the test does not restate the rules for shared layers. The copy is
    // carried on into the second move.
    moveOverlayLayer(expected, bottom, true);
    click(row(bottom)->upButton());
    EXPECT_EQ(project().overlays, expected.overlays);
    EXPECT_EQ(store->undoStack().size(), 1);
    moveOverlayLayer(expected, top, false);
    click(row(top)->downButton());
    EXPECT_EQ(project().overlays, expected.overlays);
    EXPECT_EQ(store->undoStack().size(), 2);
    // Read after both moves, so that the comparison after the deletions is not upset by them.
    const qint64 topLayer = layer(top);

    click(row(middle)->deleteButton());
    EXPECT_EQ(layer(middle), -1);
    EXPECT_EQ(store->selection(), Selection::overlay(bottom)) << "another overlay's deletion keeps the selection";
    click(row(bottom)->deleteButton());
    EXPECT_EQ(layer(bottom), -1);
    EXPECT_TRUE(store->selection().isNone()) << "the deleted overlay was selected";
    EXPECT_EQ(layer(top), topLayer) << "deleting leaves the layers as they were";
    // One step each for the raise, the lowering and the two deletions; selecting added none.
    EXPECT_EQ(store->undoStack().size(), 4);
}

TEST_F(OverlayPanelTest, AnAddLandsAtThePlayheadOnTheLowestFreeLayer)
{
    // The overlay already there covers 10 s to 20 s on layer 1. The new one runs from 12 s to
    // about 17 s and overlaps it, so layer 2 is the lowest that is free.
    useOverlays({{1, {10, 10}}});
    store->setPlayhead(12);
    auto panel = show<OverlayPanel>();
    next = video(5);
    QSignalSpy finished(panel.get(), &OverlayPanel::addFinished);
    click(panel->addButton());
    EXPECT_EQ(titles.last(), "Add Overlay Video");
    ASSERT_TRUE(arrived(finished));

    ASSERT_EQ(project().overlays.size(), 2);
    const OverlayClip& added = project().overlays[1];
    EXPECT_EQ(added.layer, 2);
    EXPECT_EQ(added.video.timelineRange.start, 12);
    EXPECT_NEAR(added.video.timelineRange.duration, 5, 0.05);
    EXPECT_EQ(added.video.transform.position.base, (Point{0.25, 0.3}));
    EXPECT_EQ(added.video.transform.scale.base, 0.4);
    EXPECT_TRUE(files->contains(QUrl(added.video.assetID).toLocalFile()));
    EXPECT_EQ(store->selection(), Selection::overlay(added.id));
    // The new overlay is on the highest layer, so its row comes first although it is last in the
    // project.
    EXPECT_EQ(rowTexts(*panel).first(), "Layer 2 5.0s");
    EXPECT_EQ(store->undoStack().size(), 1);
    store->undo();
    EXPECT_EQ(project().overlays.size(), 1);
}

TEST_F(OverlayPanelTest, ThePlayheadIsReadWhenTheMediaArrives)
{
    useOverlays({});
    store->setPlayhead(1);
    // The playhead is at 1 s when the button is clicked and at 3 s when the import is done; the
    // overlay must start at 3 s.
    beforeArrival = [this] { store->setPlayhead(3); };
    auto panel = show<OverlayPanel>();
    next = video(2);
    QSignalSpy finished(panel.get(), &OverlayPanel::addFinished);
    click(panel->addButton());
    ASSERT_TRUE(arrived(finished));
    ASSERT_EQ(project().overlays.size(), 1);
    EXPECT_EQ(project().overlays[0].video.timelineRange.start, 3);
}

TEST_F(OverlayPanelTest, AFailedAddSaysWhy)
{
    useOverlays({});
    auto panel = show<OverlayPanel>();
    // A web address is refused because it is not a local file. The invalid domain is reserved and
    // never resolves, so the test needs no network.
    next = QUrl(QStringLiteral("https://example.invalid/clip.mp4"));
    QSignalSpy finished(panel.get(), &OverlayPanel::addFinished);
    click(panel->addButton());
    ASSERT_TRUE(arrived(finished));
    EXPECT_TRUE(project().overlays.isEmpty());
    EXPECT_TRUE(store->undoStack().isEmpty());
    ASSERT_TRUE(panel->failureLabel()->isVisible());
    EXPECT_EQ(panel->failureLabel()->text(),
              QString::fromUtf8("Couldn't import “clip.mp4” — only files on this computer can be imported."));
}

} // namespace
} // namespace olvo
