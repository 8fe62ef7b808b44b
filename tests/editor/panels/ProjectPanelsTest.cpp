// The panels that act on the whole project: aspect-ratio tiles (alone and in
// the canvas panel), project settings and the one-tap enhancement.
#include "PanelTestSupport.h"
#include "editor/panels/RatioPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelBody.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelToggle.h"
#include "editor/panels/ProjectPanels.h"
#include "editor/panels/ToolPanelContent.h"
#include "editor/panels/ToolPanels.h"
#include "ui/PanelPrompt.h"

#include <QSignalSpy>
#include <QVBoxLayout>

namespace olvo {
namespace {

using test::click;

// Clicks the panels that edit the project as a whole and checks both the store's project and what
// the panels show back. Data runs in a circle: a click edits the store, the store changes the
// project and usually records an undo step, and the panel redraws from the store, so undo and
// direct store calls must also reach the widgets. The ratio checks sit in one helper that runs
// against two hosts, the aspect-ratio tool and the canvas panel, which holds both to the same
// behaviour. Tests that need a special project load it before they show the panel.
class ProjectPanelsTest : public test::PanelFixture {
protected:
    // The ratio tiles of a panel that shows them, by label.
    static AspectRatioTile* tile(AspectRatioPanel& panel, const QString& label)
    {
        for (AspectRatioTile* tile : panel.tiles())
            if (tile->text() == label)
                return tile;
        // ADD_FAILURE records the failure and carries on; a fatal ASSERT would not compile here,
        // because it needs a function that returns void.
        ADD_FAILURE() << "no tile " << label.toStdString();
        return nullptr;
    }

    // Needs a project still at its starting 9:16 and leaves it at 4:5, so it can run once per
    // test.
    void checkRatioTiles(AspectRatioPanel& ratios)
    {
        SCOPED_TRACE("ratio tiles");
        QStringList labels;
        for (AspectRatioTile* tile : ratios.tiles())
            labels.append(tile->text());
        EXPECT_EQ(labels, QStringList({"9:16", "1:1", "16:9", "4:5", "3:4"}));
        EXPECT_EQ(ratios.tiles()[0]->contentColour(), Theme::white()) << "a new project is 9:16";
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(ratios.tiles()[i]->contentColour(), Theme::secondaryText());

        struct Step {
            const char* label;
            Size size;
        };
        // The long edge stays 1920 through each change and the other side follows from the ratio:
        // 16:9 gives 1920 × 1080, 4:5 gives 1920 · 4/5 = 1536 wide, and 1:1 gives a square.
        for (const Step& step : {Step{"16:9", {1920, 1080}}, Step{"4:5", {1536, 1920}}, Step{"1:1", {1920, 1920}}}) {
            click(tile(ratios, step.label));
            EXPECT_EQ(rawValue(project().aspectRatio), step.label);
            EXPECT_EQ(project().renderSize, step.size) << step.label;
            EXPECT_EQ(tile(ratios, step.label)->contentColour(), Theme::white());
        }
        // Counted just before the click, so that the comparison covers the repeated 1:1 alone and
        // not the three steps above it.
        const qsizetype steps = store->undoStack().size();
        const Project before = project();
        click(tile(ratios, "1:1"));
        EXPECT_EQ(store->undoStack().size(), steps + 1) << "the current ratio still records a step";
        EXPECT_EQ(project(), before);
        // A plain checkable button would toggle off on this second click; the tile of the current
        // ratio has to stay checked.
        EXPECT_TRUE(tile(ratios, "1:1")->isChecked());
        // The first undo takes back the repeated 1:1, which changed nothing, and the second takes
        // back the real change to 1:1. That lands on 4:5, the ratio set before it.
        store->undo();
        store->undo();
        EXPECT_EQ(project().aspectRatio, AspectRatio::portrait4x5);
        EXPECT_EQ(project().renderSize, (Size{1536, 1920}));
        EXPECT_EQ(tile(ratios, "4:5")->contentColour(), Theme::white()) << "undo moves the white tile back";
    }
};

TEST_F(ProjectPanelsTest, TheOutlinesGiveEachRatio)
{
    // The longer side of an outline is 28 and the shorter follows the ratio, so 16:9 is drawn 28 ×
    // 15.75. The shape is compared with renderSize() as a quotient, in which the edge of 1000
    // cancels out.
    for (AspectRatio ratio : allCases<AspectRatio>()) {
        const QSizeF outline = AspectRatioTile::outline(ratio);
        EXPECT_DOUBLE_EQ(std::max(outline.width(), outline.height()), 28);
        const Size size = renderSize(ratio, 1000);
        EXPECT_NEAR(outline.width() / outline.height(), size.width / size.height, 1e-9) << rawValue(ratio).toStdString();
    }
}

TEST_F(ProjectPanelsTest, TheAspectRatioTool)
{
    // The router puts the tiles in a panel body that does not scroll.
    std::unique_ptr<QWidget> routed(ToolPanelContent::make(*store, EditorTool::aspectRatio, nullptr));
    // The cast gives null for any other widget class, and the ASSERT then ends the test before
    // body is used.
    auto* body = qobject_cast<PanelBody*>(routed.get());
    ASSERT_NE(body, nullptr) << "the tiles come in a panel body";
    EXPECT_FALSE(body->scrolls());
    auto* ratios = body->findChild<AspectRatioPanel*>();
    ASSERT_NE(ratios, nullptr);
    body->show();
    checkRatioTiles(*ratios);
}

TEST_F(ProjectPanelsTest, TheRatioTilesWrapInAPaneNarrowerThanTheirRow)
{
    // The inspector at its narrowest is narrower than five tiles 12 apart.
    QWidget pane;
    // The pane lives on the stack and owns the layout and the panel as its children, so neither is
    // deleted by hand.
    auto* column = new QVBoxLayout(&pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* ratios = new AspectRatioPanel(*store, &pane);
    column->addWidget(ratios);
    column->addStretch(1);
    // Four gaps of 12 take 48 of the 224 pixels, which leaves at most 35.2 for each of five tiles
    // in one row.
    pane.resize(224, 400);
    pane.show();
    // The positions read below are final only once the window is shown and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // A larger minimum would let the layout force the window wider than 224, and the wrapping
    // would then not be tested at that width.
    EXPECT_LE(pane.minimumSizeHint().width(), 224);
    // A row is counted whenever a tile's top differs from that of the tile before, which relies on
    // tiles() running row by row. Starting at -1 makes the first tile count even when it sits at
    // 0.
    int rows = 0;
    int lastTop = -1;
    for (AspectRatioTile* tile : ratios->tiles()) {
        // mapTo() puts the tile in the pane's coordinates, whatever widgets lie between the two.
        const QRect at(tile->mapTo(&pane, QPoint(0, 0)), tile->size());
        EXPECT_TRUE(pane.rect().contains(at)) << tile->text().toStdString() << " runs past the pane";
        if (at.top() != lastTop) {
            ++rows;
            lastTop = at.top();
        }
    }
    EXPECT_EQ(rows, 2);
}

TEST_F(ProjectPanelsTest, TheCanvasPanelSetsTheRatioTheSameWay)
{
    auto panel = show<CanvasPanel>();
    EXPECT_TRUE(panel->showsContent()) << "no selection needed";
    EXPECT_TRUE(panel->body()->scrolls());
    checkRatioTiles(*panel->ratios());
}

TEST_F(ProjectPanelsTest, FrameRateAndResolutionChips)
{
    auto panel = show<SettingsPanel>();
    ASSERT_TRUE(panel->showsContent());
    QStringList rates;
    for (const PanelChoice& choice : panel->frameRateChips()->choices())
        rates.append(choice.label);
    EXPECT_EQ(rates, QStringList({"24 fps", "25 fps", "30 fps", "60 fps"}));
    QStringList edges;
    for (const PanelChoice& choice : panel->resolutionChips()->choices())
        edges.append(choice.label);
    EXPECT_EQ(edges, QStringList({"720p", "1080p", "1440p", "2160p"}));
    // Index 2 is 30 fps, the rate of a new project.
    EXPECT_EQ(panel->frameRateChips()->selected(), 2);
    EXPECT_EQ(panel->resolutionChips()->selected(), std::nullopt) << "1080 × 1920 has a long edge of 1920";

    // The chip's number is the long edge, not the height: at 9:16 an edge of 720 gives 720 · 9/16
    // = 405 wide.
    click(panel->resolutionChips()->buttons()[0]);
    EXPECT_EQ(project().renderSize, (Size{405, 720}));
    EXPECT_EQ(project().aspectRatio, AspectRatio::portrait9x16);
    EXPECT_EQ(panel->resolutionChips()->selected(), 0);

    store->setAspectRatio(AspectRatio::landscape16x9);
    click(panel->resolutionChips()->buttons()[1]);
    EXPECT_EQ(project().renderSize.width, 1080);
    // In landscape the long edge is the width, so the height is 1080 · 9/16 = 607.5. The half
    // pixel is kept, not rounded.
    EXPECT_NEAR(project().renderSize.height, 607.5, 1e-9);
    EXPECT_EQ(panel->resolutionChips()->selected(), 1);

    // A loaded project may hold a rate that no chip offers; then no chip is selected, rather than
    // the nearest one.
    Project odd = project();
    odd.frameRate = 29;
    store->loadProject(odd);
    EXPECT_EQ(panel->frameRateChips()->selected(), std::nullopt);
    click(panel->frameRateChips()->buttons()[0]);
    EXPECT_EQ(project().frameRate, 24);
    click(panel->frameRateChips()->buttons()[0]);
    // Loading emptied the undo stack, so the two steps are the two clicks on 24 fps and not the
    // size and ratio changes made earlier.
    EXPECT_EQ(store->undoStack().size(), 2) << "the rate already set still records a step";
    // The stack holds the project as it was before each step. The second click found 24 fps
    // already set, so its entry equals the current project.
    EXPECT_EQ(store->undoStack().last(), project());
}

TEST_F(ProjectPanelsTest, SnappingIsTheEditorsAndNoUndoStep)
{
    auto panel = show<SettingsPanel>();
    EXPECT_EQ(panel->snappingSwitch()->text(), "Magnetic snapping");
    EXPECT_TRUE(panel->snappingSwitch()->isChecked());
    QSignalSpy revisions(store.get(), &EditorStore::revisionChanged);
    click(panel->snappingSwitch());
    EXPECT_FALSE(store->snappingEnabled());
    click(panel->snappingSwitch());
    EXPECT_TRUE(store->snappingEnabled());
    // Snapping is not part of the project, so two switches of it give no revision and nothing to
    // undo.
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_TRUE(store->undoStack().isEmpty());
    store->setSnappingEnabled(false);
    EXPECT_FALSE(panel->snappingSwitch()->isChecked()) << "the switch follows the store";
}

TEST_F(ProjectPanelsTest, EnhanceAllClipsIsOneStep)
{
    Project p = project();
    VideoClip third = p.videoClips[0];
    // The copy needs an id of its own, or two clips in the track would share one.
    third.id = QUuid::createUuid();
    p.videoClips.append(third);
    p.rippleMainTrack();
    // A keyframe of value 0.3 at 1 s, there to show that enhancing writes the base and leaves
    // existing keyframes in place.
    p.videoClips[0].color.brightness.setKeyframe(0.3, 1);
    store->loadProject(p);
    auto panel = show<MagicPanel>();
    EXPECT_EQ(panel->explanation()->message(),
              "Auto-enhance every clip: balanced contrast,\nlifted saturation, gentle vignette");
    EXPECT_EQ(panel->enhanceButton()->text(), "Enhance all clips");
    EXPECT_FALSE(panel->enhanceButton()->isDestructive());

    click(panel->enhanceButton());
    ASSERT_EQ(project().videoClips.size(), 3);
    for (const VideoClip& clip : project().videoClips) {
        EXPECT_EQ(clip.color.brightness.base, 0.04);
        EXPECT_EQ(clip.color.contrast.base, 0.14);
        EXPECT_EQ(clip.color.saturation.base, 0.16);
        EXPECT_EQ(clip.color.vignette.base, 0.18);
    }
    EXPECT_EQ(project().videoClips[0].color.brightness.keyframes.size(), 1);
    EXPECT_EQ(project().overlays, p.overlays);
    // Three clips changed, yet one step was recorded, so the single undo below must bring back the
    // whole loaded project.
    EXPECT_EQ(store->undoStack().size(), 1);
    store->undo();
    EXPECT_EQ(project(), p);
}

} // namespace
} // namespace olvo
