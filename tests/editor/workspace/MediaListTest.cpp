/*
 * Checks the media list and the ways files get into it: the import button, the file panels and
 * drag and drop. The list is built on the fixture's model, so a test loads a project or imports
 * files and then compares the rows with the project's clips. Imports end later, with
 * importFinished, so a test starts listening before it triggers one. The panel tests gather what
 * each file dialog showed into one record, then hold all of them to the same expectations.
 */
#include "editor/workspace/MediaList.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/ClipRow.h"
#include "editor/panels/PanelMediaPicker.h"
#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MediaOpenPanel.h"
#include "platform/media/MediaFixtures.h"
#include "studio/import/MediaKinds.h"
#include "support/TempDir.h"

#include <QDragEnterEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace olvo {
namespace {

class MediaListTest : public test::WorkspaceFixture {
protected:
    // Made by each test instead of in SetUp, so that a test can load its project first and see the
    // rows the list starts with.
    std::unique_ptr<MediaList> makeList()
    {
        auto list = std::make_unique<MediaList>(*model);
        list->resize(280, 500);
        list->show();
        return list;
    }

    static QString video(double seconds)
    {
        test::CountingVideo spec;
        spec.seconds = seconds;
        return test::countingVideo(spec);
    }

    // The original file names behind the open project's main-track clips.
    QStringList clipSourceNames() const
    {
        // An imported file's name carries two fields before the original name, each ended by a
        // dash. Taking everything from the third field on keeps dashes in the original:
        // "x-y-my-clip.mp4" gives "my-clip.mp4".
        QStringList names;
        for (const VideoClip& clip : model->store().project().videoClips)
            names.append(QFileInfo(QUrl(clip.assetID).toLocalFile()).fileName().section('-', 2));
        return names;
    }

    // Clicks "Import…" and finds the panel it opened.
    static QFileDialog* openPanel(MediaList& list)
    {
        QTest::mouseClick(list.importButton(), Qt::LeftButton);
        // The dialog may be a child of the list's window or a top-level widget of its own, so both
        // places are searched. The result is null if neither has one.
        QFileDialog* dialog = list.window()->findChild<QFileDialog*>();
        if (!dialog)
            for (QWidget* top : QApplication::topLevelWidgets())
                if ((dialog = qobject_cast<QFileDialog*>(top)))
                    break;
        return dialog;
    }

    bool waitForImport(MediaList& list)
    {
        QSignalSpy finished(&list, &MediaList::importFinished);
        return finished.wait(30000);
    }
};

TEST_F(MediaListTest, AnEmptyProjectShowsTheHintAboveTheImportButton)
{
    auto list = makeList();
    ASSERT_NE(list->emptyHint(), nullptr);
    EXPECT_EQ(list->emptyHint()->symbol(), "film.stack");
    EXPECT_EQ(list->emptyHint()->title(), "Nothing imported");
    EXPECT_EQ(list->emptyHint()->detail(), "Drop video here, or use Import below.");
    EXPECT_TRUE(list->rows().isEmpty());
    ASSERT_NE(list->importButton(), nullptr);
    EXPECT_EQ(list->importButton()->text(), "Import…");
    EXPECT_TRUE(list->importButton()->isVisible());
    // The button has to start below the hint's last pixel row, so the two never overlap.
    EXPECT_GT(list->importButton()->geometry().top(), list->emptyHint()->geometry().bottom());
    EXPECT_EQ(list->importButton()->width(), list->width()) << "the full width of the pane";
}

TEST_F(MediaListTest, RowsListOnlyMainTrackClipsWithTheirStartAndLength)
{
    Project project = Project::makeNew();
    project.videoClips.append(clip(0, 10, "a.mp4"));
    project.videoClips.append(clip(10, 0.5, "b.mp4"));
    project.videoClips.append(clip(75.4, 3.26, "c.mp4"));
    // An overlay clip in the same project: three rows, not four, show that it is left out.
    OverlayClip overlay;
    overlay.video = clip(1, 2, "o.mp4");
    project.overlays.append(overlay);
    editor().loadProject(project);
    auto list = makeList();

    ASSERT_EQ(list->rows().size(), 3);
    EXPECT_EQ(list->emptyHint(), nullptr);
    // The start is cut to whole seconds, so 75.4 reads 01:15, while the length is rounded to a
    // tenth, so 3.26 reads 3.3s.
    const QList<std::pair<QString, QString>> expected{{"00:00", "10.0s"}, {"00:10", "0.5s"}, {"01:15", "3.3s"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->rows()[i]->startText(), expected[i].first);
        EXPECT_EQ(list->rows()[i]->durationText(), expected[i].second);
    }
}

TEST_F(MediaListTest, ClickingARowSelectsTheClipMovesThePlayheadAndSeeksExactly)
{
    Project project = Project::makeNew();
    project.videoClips.append(clip(0, 4, "a.mp4"));
    project.videoClips.append(clip(4, 3, "b.mp4"));
    editor().loadProject(project);
    auto list = makeList();
    // Drops seeks recorded during setup, so the comparison below sees just those caused by the
    // click.
    player->seeks.clear();

    ClipRow* second = list->rows()[1];
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(editor().selection(), Selection::videoClip(editor().project().videoClips[1].id));
    EXPECT_DOUBLE_EQ(editor().playhead(), 4.0);
    // Exactly one seek, to the clip's start at 4 seconds and not to a point inside it.
    EXPECT_EQ(player->seeks, QList<double>({4.0}));
    EXPECT_TRUE(list->rows()[1]->isSelectedRow());
    EXPECT_FALSE(list->rows()[0]->isSelectedRow());

    // The selection made elsewhere shows in the rows too.
    editor().setSelection(Selection::videoClip(editor().project().videoClips[0].id));
    EXPECT_TRUE(list->rows()[0]->isSelectedRow());
    EXPECT_FALSE(list->rows()[1]->isSelectedRow());
}

TEST_F(MediaListTest, TheImportButtonOpensThePanelAndImportsTheChosenFile)
{
    const QString file = video(1);
    ASSERT_FALSE(file.isEmpty());
    auto list = makeList();
    QFileDialog* dialog = openPanel(*list);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // Loading may already have rebuilt the player, so the import is judged by growth and not by a
    // fixed count.
    const int rebuildsBefore = int(player->rebuilds.size());

    // Listening starts before the dialog is accepted, so a signal sent early is not missed.
    QSignalSpy finished(list.get(), &MediaList::importFinished);
    dialog->setDirectory(QFileInfo(file).absolutePath());
    dialog->selectFile(QFileInfo(file).fileName());
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(finished.wait(30000));

    ASSERT_EQ(editor().project().videoClips.size(), 1);
    // Encoded video ends on whole frames, so the length is compared with some slack.
    EXPECT_NEAR(editor().project().videoClips[0].timelineRange.duration, 1.0, 0.05);
    EXPECT_GT(player->rebuilds.size(), rebuildsBefore);
    ASSERT_EQ(list->rows().size(), 1);
    ClipRow* row = list->rows()[0];
    // The thumbnail may have arrived while the import was awaited. Waiting without this check
    // would then sit out the full ten seconds for a signal already sent.
    if (row->thumbnail().isNull())
        QSignalSpy(row, &ClipRow::thumbnailLoaded).wait(10000);
    EXPECT_FALSE(row->thumbnail().isNull()) << "the clip's first used frame";
}

// What an open panel showed: its title, mode, starting folder, filters,
// and the files it listed in a folder it was then turned to.
struct PanelSeen {
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString startFolder;
    QStringList filters;
    QStringList listed;
};

// A folder of a camcorder's, a capture card's and a phone's files, with a
// note beside them.
const QStringList cameraFolderFiles{"cam.m2ts", "cam.mts", "cap.ts", "movie.mp4", "00002.MTS", "notes.txt"};
// In the order a case-sensitive sort gives, digits before letters, to match the sorted names from
// look(). The text note is absent because the media filter hides it.
const QStringList cameraFolderMedia{"00002.MTS", "cam.m2ts", "cam.mts", "cap.ts", "movie.mp4"};

PanelSeen look(QFileDialog& panel, const QString& folder)
{
    // Filled in before the panel is turned to another folder, so startFolder is the one it opened
    // on.
    PanelSeen seen{panel.windowTitle(), panel.fileMode(), QDir(panel.directory()).absolutePath(),
                   panel.nameFilters(), {}};
    // The panel's own file list (a widget panel: no desktop's dialog here),
    // read in the background: done when its model says the folder loaded.
    const auto* view = panel.findChild<QListView*>(QStringLiteral("listView"));
    auto* files = panel.findChild<QFileSystemModel*>();
    // Without the widget dialog's own list there is nothing to read; the listing stays empty and
    // the caller's comparison fails.
    if (!view || !files)
        return seen;
    // Has to exist before setDirectory, or the signal for this folder could be missed.
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    panel.setDirectory(folder);
    const auto listed = [view] {
        QStringList names;
        // Counts the rows under the view's root index, which are the entries the panel shows for
        // the folder after filtering.
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
        names.sort();
        return names;
    };
    // The model may report the folder through another path, for instance where the temporary
    // folder is reached by a symbolic link, so both sides are compared in canonical form.
    const QString shown = QFileInfo(folder).canonicalFilePath();
    const bool read = QTest::qWaitFor([&] {
        // Searches all recorded signals, because the folder the panel opened on may report as
        // loaded too.
        return std::any_of(loaded.cbegin(), loaded.cend(), [&](const QList<QVariant>& args) {
            return QFileInfo(args.at(0).toString()).canonicalFilePath() == shown;
        });
    }, 10000);
    // On a timeout the listing stays empty instead of holding a half-read folder.
    if (read)
        seen.listed = listed();
    return seen;
}

// Runs `show`, which shows a modal panel, and looks at that panel.
PanelSeen lookAtModal(const QString& folder, const std::function<void()>& show)
{
    PanelSeen seen;
    // show() blocks in the panel's own event loop, so the look is queued beforehand and runs
    // inside that loop. Rejecting the panel ends the loop and lets show() return. If no file
    // dialog is modal by then, the record keeps its defaults.
    QTimer::singleShot(0, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        seen = look(*panel, folder);
        panel->reject();
    });
    show();
    return seen;
}

TEST_F(MediaListTest, EveryMediaPanelOffersTheSameKindsCamcorderFilesIncluded)
{
    const test::TempDir folder;
    ASSERT_TRUE(folder.isValid());
    // The files stay empty, since the panel filters by name alone.
    for (const QString& name : cameraFolderFiles) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto list = makeList();
    struct Case {
        const char* opener;
        PanelSeen seen;
        QString title;
        QFileDialog::FileMode mode;
    };
    // Filling the array runs the three panels one after the other, each closed before the next
    // opens. The first returns control while open and can be looked at directly; the other two
    // block and go through lookAtModal. Rejecting them must yield an empty choice, which their
    // callbacks check.
    const Case cases[] = {
        {"the library's Import… button",
         [&] {
             QFileDialog* panel = openPanel(*list);
             if (!panel)
                 return PanelSeen{};
             const PanelSeen seen = look(*panel, folder.path());
             panel->reject();
             return seen;
         }(),
         "Import Media", QFileDialog::ExistingFiles},
        // What the menu's Import Media… shows.
        {"the import panel",
         lookAtModal(folder.path(), [] { EXPECT_TRUE(MediaOpenPanel::choose(QFileDialog::ExistingFiles).isEmpty()); }),
         "Import Media", QFileDialog::ExistingFiles},
        {"a tool panel's picker",
         lookAtModal(folder.path(),
                     [] { EXPECT_FALSE(PanelMediaPicker::chooseWithDialog(QStringLiteral("Add Overlay Video"))); }),
         "Add Overlay Video", QFileDialog::ExistingFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        EXPECT_EQ(c.seen.title, c.title);
        EXPECT_EQ(c.seen.mode, c.mode);
        // The folder a panel is turned to during one case must not become the starting folder of
        // the next.
        EXPECT_EQ(c.seen.startFolder, QDir::home().absolutePath());
        EXPECT_EQ(c.seen.filters, MediaKinds::nameFilters());
        EXPECT_EQ(c.seen.listed, cameraFolderMedia);
    }
}

TEST(MediaKindsTest, TheFilterTakesTheVideosOfCamerasAndPlayersAndThePictures)
{
    const QStringList filters = MediaKinds::nameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Movies and images (")));
    EXPECT_EQ(filters[1], QStringLiteral("All files (*)"));
    // The first filter's patterns, between the brackets.
    const QString patterns = filters[0].section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    // Mixed capitals are deliberate test input: QDir::match ignores case, so "clip.MOV" fits a
    // lower-case pattern.
    for (const char* name : {"clip.mp4", "clip.MOV", "clip.m4v", "clip.mkv", "clip.webm", "clip.avi", "clip.mpg",
                             "clip.ts", "00001.m2ts", "00001.MTS", "photo.jpg", "photo.heic", "photo.png",
                             "photo.TIFF"})
        EXPECT_TRUE(QDir::match(patterns, QString::fromLatin1(name))) << name;
    // "clip.mp4.part" shows that a pattern has to fit the whole name, not just a piece of it.
    for (const char* name : {"notes.txt", "song.mp3", "project.json", "clip.mp4.part"})
        EXPECT_FALSE(QDir::match(patterns, QString::fromLatin1(name))) << name;
}

TEST_F(MediaListTest, DroppedFilesAreImportedInTheOrderDropped)
{
    // Three different lengths ask for three different videos, so that a changed order shows in the
    // names.
    const QStringList files{video(1), video(1.5), video(2)};
    for (const QString& file : files)
        ASSERT_FALSE(file.isEmpty());
    auto list = makeList();

    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drop target has to accept the enter event before a drop can follow, so the events are sent
    // in that order.
    QApplication::sendEvent(list.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());

    QSignalSpy finished(list.get(), &MediaList::importFinished);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.get(), &drop);
    // Checked before waiting for the import: the drop is answered while the files are still to be
    // imported.
    EXPECT_TRUE(drop.isAccepted()) << "accepted at once";
    ASSERT_TRUE(finished.wait(60000));

    QStringList expected;
    for (const QString& file : files)
        expected.append(QFileInfo(file).fileName());
    EXPECT_EQ(clipSourceNames(), expected);
    EXPECT_EQ(list->rows().size(), 3);
}

TEST_F(MediaListTest, TextWithoutFilesIsNotAccepted)
{
    auto list = makeList();
    // Two cases: text with no addresses at all, and text with a web address, which is no local
    // file.
    for (const QList<QUrl>& urls : {QList<QUrl>{}, QList<QUrl>{QUrl("https://example.com/a.mp4")}}) {
        QMimeData data;
        data.setText("just some words");
        if (!urls.isEmpty())
            data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    // In a mixed drop the web address is left out and the local file is kept. The file need not
    // exist for this.
    EXPECT_EQ(MediaList::droppedFiles({QUrl("https://example.com/a.mp4"), QUrl::fromLocalFile("/tmp/b.mp4")}),
              QList<QUrl>({QUrl::fromLocalFile("/tmp/b.mp4")}));
}

} // namespace
} // namespace olvo
