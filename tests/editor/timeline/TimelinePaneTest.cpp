#include "editor/timeline/TimelinePane.h"

#include "editor/timeline/TimelineView.h"
#include "studio/import/MomentDragPayload.h"
#include "studio/StudioModelFixture.h"
#include "support/Screenshot.h"
#include "ui/StudioStyle.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace olvo {
namespace {

using Item = TimelinePane::Item;

// A studio model with a recording player, and the pane over it, shown.
class TimelinePaneTest : public StudioModelFixture {
protected:
    void SetUp() override
    {
        StudioModelFixture::SetUp();
        pane = std::make_unique<TimelinePane>(*model);
        pane->resize(1200, 320);
        pane->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        pane.reset();
        StudioModelFixture::TearDown();
    }

    EditorStore& store() { return model->store(); }

    // Two clips of 4 s each on the main track, and an audio clip.
    void loadClips()
    {
        Project project = Project::makeNew();
        for (int i = 0; i < 2; ++i) {
            VideoClip clip;
            clip.assetID = QStringLiteral("file:///nowhere/clip%1.mp4").arg(i);
            clip.timelineRange = {4.0 * i, 4};
            project.videoClips.append(clip);
        }
        AudioClip music;
        music.assetID = QStringLiteral("file:///nowhere/music.m4a");
        music.timelineRange = {0, 6};
        project.audioClips.append(music);
        store().loadProject(project);
    }

    void click(Item item)
    {
        QToolButton* button = pane->button(item);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Sends a drag of `text` over the timeline, then drops it unless told
    // otherwise; whether the drop was taken.
    bool drop(const QString& text)
    {
        QMimeData data;
        data.setText(text);
        QWidget* viewport = pane->timeline()->viewport();
        const QPoint at = viewport->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropEvent);
        return dropEvent.isAccepted();
    }

    std::unique_ptr<TimelinePane> pane;
};

TEST_F(TimelinePaneTest, UndoAndRedoFollowTheHistory)
{
    EXPECT_FALSE(pane->button(Item::undo)->isEnabled());
    EXPECT_FALSE(pane->button(Item::redo)->isEnabled());

    store().appendClip(QStringLiteral("file:///nowhere/a.mp4"), 3, 0);
    EXPECT_TRUE(pane->button(Item::undo)->isEnabled());
    EXPECT_FALSE(pane->button(Item::redo)->isEnabled());

    click(Item::undo);
    EXPECT_TRUE(store().project().videoClips.isEmpty());
    EXPECT_FALSE(pane->button(Item::undo)->isEnabled());
    EXPECT_TRUE(pane->button(Item::redo)->isEnabled());

    click(Item::redo);
    EXPECT_EQ(store().project().videoClips.size(), 1);
    EXPECT_TRUE(pane->button(Item::undo)->isEnabled());
}

TEST_F(TimelinePaneTest, EditButtonsReachTheStoreAndTheModel)
{
    loadClips();
    const QUuid first = store().project().videoClips[0].id;

    store().setPlayhead(1);
    click(Item::split);
    ASSERT_EQ(store().project().videoClips.size(), 3);
    EXPECT_DOUBLE_EQ(store().project().videoClips[0].timelineRange.duration, 1);

    store().setSelection(Selection::videoClip(first));
    store().setPlayhead(0.5);
    click(Item::trimEnd); // the selected clip now ends at the playhead
    EXPECT_DOUBLE_EQ(store().project().videoClips[0].timelineRange.duration, 0.5);

    const qsizetype clips = store().project().videoClips.size();
    click(Item::duplicate);
    EXPECT_EQ(store().project().videoClips.size(), clips + 1);

    EXPECT_FALSE(model->showsShortcuts());
    click(Item::shortcuts);
    EXPECT_TRUE(model->showsShortcuts());
}

TEST_F(TimelinePaneTest, DeleteFollowsOnlyThePrimarySelection)
{
    loadClips();
    const QList<VideoClip> clips = store().project().videoClips;
    store().setMultiSelection({Selection::videoClip(clips[1].id)});
    EXPECT_FALSE(pane->button(Item::deleteSelection)->isEnabled());

    store().setSelection(Selection::videoClip(clips[0].id));
    ASSERT_TRUE(pane->button(Item::deleteSelection)->isEnabled());
    click(Item::deleteSelection);
    EXPECT_FALSE(pane->button(Item::deleteSelection)->isEnabled());
}

TEST_F(TimelinePaneTest, KeyframeButtonFollowsTheSelectedItemAndThePlayhead)
{
    loadClips();
    const Project& project = store().project();
    store().setSelection(Selection::audio(project.audioClips[0].id));
    EXPECT_FALSE(pane->button(Item::keyframe)->isEnabled());

    const QUuid clipID = project.videoClips[1].id; // starts at 4 s
    store().setSelection(Selection::videoClip(clipID));
    store().setPlayhead(5);
    ASSERT_TRUE(pane->button(Item::keyframe)->isEnabled());
    EXPECT_EQ(pane->symbolName(Item::keyframe), QStringLiteral("diamond"));

    click(Item::keyframe); // keys every property 1 s into the clip
    EXPECT_TRUE(store().playheadIsOnKeyframe());
    EXPECT_EQ(store().selectedItemKeyframeTimes(), QList<double>{5});
    EXPECT_EQ(pane->symbolName(Item::keyframe), QStringLiteral("diamond.fill"));

    store().setPlayhead(5.04); // within the keyframe distance
    EXPECT_EQ(pane->symbolName(Item::keyframe), QStringLiteral("diamond.fill"));
    store().setPlayhead(5.2);
    EXPECT_EQ(pane->symbolName(Item::keyframe), QStringLiteral("diamond"));

    store().setPlayhead(5.04);
    click(Item::keyframe); // removes the keyframe at the playhead
    EXPECT_TRUE(store().selectedItemKeyframeTimes().isEmpty());
    EXPECT_EQ(pane->symbolName(Item::keyframe), QStringLiteral("diamond"));
}

TEST_F(TimelinePaneTest, SnappingButtonShowsItsStateAndReportsTheChange)
{
    ASSERT_TRUE(store().snappingEnabled());
    EXPECT_EQ(pane->button(Item::snapping)->toolTip(), QStringLiteral("Snapping on (N)"));
    const QImage on = pane->button(Item::snapping)->icon().pixmap(15, 15).toImage();

    click(Item::snapping);
    EXPECT_FALSE(store().snappingEnabled());
    EXPECT_EQ(pane->button(Item::snapping)->toolTip(), QStringLiteral("Snapping off (N)"));
    EXPECT_EQ(model->banner(), QStringLiteral("Snapping off"));
    EXPECT_NE(pane->button(Item::snapping)->icon().pixmap(15, 15).toImage(), on); // yellow no more
}

TEST_F(TimelinePaneTest, FitZoomOfTheSlider)
{
    const struct {
        double width;
        double duration;
        double fit;
    } cases[] = {
        {900, 10, 12},        // 73.8 held to 12
        {900, 600, 1.23},     // 820 / 600 × 0.9
        {900, 0, 12},         // an empty project counts as 1 s
        {50, 100000, 0.02},   // held to the lower end
        {180, 100, 0.9},      // the usable width is at least 100
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TimelinePane::fitZoom(c.width, c.duration), c.fit, 1e-12) << c.width << " " << c.duration;
}

TEST_F(TimelinePaneTest, ZoomSliderAndButtons)
{
    loadClips(); // 8 s
    QSlider* slider = pane->zoomSlider();
    const double fit = TimelinePane::fitZoom(StudioModel::timelineWidth(), store().project().duration());

    store().setZoom(fit / 2); // below the range: shown at its low end, not changed
    EXPECT_EQ(slider->value(), 0);
    EXPECT_DOUBLE_EQ(store().zoom(), fit / 2);
    store().setZoom(1000);
    EXPECT_EQ(slider->value(), TimelinePane::sliderSteps);

    slider->setValue(TimelinePane::sliderSteps / 2); // the geometric middle
    EXPECT_NEAR(store().zoom(), std::sqrt(fit * 400), 1e-6 * 400);

    const double before = store().zoom();
    click(Item::zoomIn);
    EXPECT_NEAR(store().zoom(), before * 1.4, 1e-9);
    click(Item::zoomOut);
    EXPECT_NEAR(store().zoom(), before, 1e-9);
    click(Item::zoomToFit);
    EXPECT_NEAR(store().zoom(), (StudioModel::timelineWidth() - 80) / 8, 1e-9);
}

TEST_F(TimelinePaneTest, VisibleWidthIsSharedWithTheZoomCommands)
{
    EXPECT_EQ(StudioModel::timelineWidth(), pane->timeline()->width());
    pane->resize(1000, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(StudioModel::timelineWidth(), pane->timeline()->width());
    EXPECT_EQ(StudioModel::timelineWidth(), 1000);
}

TEST_F(TimelinePaneTest, DroppedMomentsAreAnnouncedInOrder)
{
    QSignalSpy dropped(pane.get(), &TimelinePane::momentsDropped);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();

    EXPECT_TRUE(drop(MomentDragPayload::make(first) + u'\n' + MomentDragPayload::make(second)));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUuid>>(), (QList<QUuid>{first, second}));
    EXPECT_FALSE(pane->isDropTargeted());

    // A stale or broken line is skipped; the others still go.
    EXPECT_TRUE(drop(QStringLiteral("olvo-moment:nonsense\r\n") + MomentDragPayload::make(second)));
    EXPECT_EQ(dropped.at(1).at(0).value<QList<QUuid>>(), QList<QUuid>{second});
}

TEST_F(TimelinePaneTest, DropsThatNameNoMomentAreRefused)
{
    QSignalSpy dropped(pane.get(), &TimelinePane::momentsDropped);
    for (const QString& text : {QStringLiteral("hello"), QStringLiteral("olvo-moment:not-a-uuid"),
                                QUuid::createUuid().toString(QUuid::WithoutBraces)})
        EXPECT_FALSE(drop(text)) << text.toStdString();
    EXPECT_EQ(dropped.count(), 0);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->timeline()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(pane->isDropTargeted());
}

TEST_F(TimelinePaneTest, HoveringMomentShowsTheOutlineUntilItLeaves)
{
    QMimeData data;
    data.setText(MomentDragPayload::make(QUuid::createUuid()));
    QWidget* viewport = pane->timeline()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(pane->isDropTargeted());

    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(pane->isDropTargeted());
}

TEST_F(TimelinePaneTest, ScrubSeeksThePreview)
{
    loadClips();
    emit pane->timeline()->scrubbed(2.5);
    ASSERT_FALSE(player->seeks.isEmpty());
    EXPECT_DOUBLE_EQ(player->seeks.last(), 2.5);
}

TEST_F(TimelinePaneTest, Screenshot)
{
    applyStudioStyle(*qApp);
    loadClips();
    store().setSelection(Selection::videoClip(store().project().videoClips[0].id));
    pane->resize(1440, 300);
    QCoreApplication::processEvents();
    test::saveScreenshot(*pane, QStringLiteral("timeline-pane"));
}

} // namespace
} // namespace olvo
