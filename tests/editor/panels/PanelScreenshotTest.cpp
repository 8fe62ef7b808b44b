// Pictures of every panel for review, saved with the other screenshots: each
// panel alone at an inspector's width over a clip it has something to show
// for, and the inspector and library with the panels in their places.
#include "PanelTestSupport.h"
#include "editor/panels/AdjustPanel.h"
#include "editor/panels/AnimationPanel.h"
#include "editor/panels/BlendPanel.h"
#include "editor/panels/CropPanel.h"
#include "editor/panels/DiamondStepSlider.h"
#include "editor/panels/EffectsPanel.h"
#include "editor/panels/FilterPanel.h"
#include "editor/panels/KeyframePanel.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/ToolPanels.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PaneSectionList.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "editor/workspace/WorkspaceFixture.h"
#include "support/Screenshot.h"

#include <QVBoxLayout>

#include <numbers>

namespace olvo {
namespace {

// Adds to the shared editing store a clip with enough set on it for the panels to have something
// to show, and a helper that pictures one panel.
class PanelScreenshotTest : public test::PanelFixture {
protected:
    // The first clip with a little of everything: a changed look, a filter,
    // a blend mode, a zoom, and keyframes 1 s and 3 s in; the playhead
    // between them.
    void dressFirstClip()
    {
        // Edits a copy and loads it back, since the store hands out its project as const.
        Project p = project();
        VideoClip& clip = p.videoClips[0];
        clip.color.brightness.base = 0.12;
        clip.color.contrast.base = -0.2;
        clip.color.vignette.base = 0.35;
        clip.filter = Filter{"warm", AnimatedNumber{0.8}};
        clip.blendMode = BlendMode::screen;
        // The value comes first and the time second: scale 1.0 at 1 s, then 1.5 at 3 s. The
        // playhead at 2 s falls midway, so the panels show values between keyframes.
        clip.transform.scale.setKeyframe(1.0, 1);
        clip.transform.scale.setKeyframe(1.5, 3);
        clip.transform.rotation.setKeyframe(0, 1);
        clip.transform.rotation.setKeyframe(std::numbers::pi / 2, 3);
        clip.transform.opacity.setKeyframe(1, 1);
        clip.transform.opacity.setKeyframe(0.6, 3);
        store->loadProject(p);
        // Selected only after loading, so that the id is taken from the project the store now
        // holds.
        selectFirstClip();
        store->setPlayhead(2);
    }

    // Builds the panel over the store as it stands, so the clip must be dressed and selected
    // beforehand. The content check does not stop the helper, so a picture is saved even when it
    // fails. The panel is destroyed on return.
    template <typename Panel>
    void shoot(const QString& name)
    {
        auto panel = show<Panel>();
        EXPECT_TRUE(panel->showsContent());
        test::saveScreenshot(*panel, name);
    }
};

TEST_F(PanelScreenshotTest, EveryPanel)
{
    dressFirstClip();
    shoot<AdjustPanel>("panel-adjust");
    shoot<AnimationPanel>("panel-animation");
    shoot<BlendPanel>("panel-blend");
    shoot<CropPanel>("panel-crop");
    shoot<EffectsPanel>("panel-effects");
    shoot<FilterPanel>("panel-filter");
    shoot<KeyframePanel>("panel-keyframes");

    // Clearing the selection comes last, because the panels above need the clip. Without one, the
    // panel shows its prompt instead of controls.
    store->setSelection(Selection());
    auto prompt = show<AdjustPanel>();
    EXPECT_FALSE(prompt->showsContent());
    test::saveScreenshot(*prompt, "panel-adjust-empty");
}

TEST_F(PanelScreenshotTest, TheStepSliderAndTheColourRow)
{
    QWidget holder;
    // Filling with the palette's window colour gives the controls the same background as the
    // panels get from the fixture.
    holder.setAutoFillBackground(true);
    QPalette palette = holder.palette();
    palette.setColor(QPalette::Window, Theme::surface());
    holder.setPalette(palette);
    auto* layout = new QVBoxLayout(&holder);
    int index = 1;
    // Parented to the holder, which deletes both controls. The empty callbacks are enough because
    // nothing is clicked or dragged here.
    layout->addWidget(new DiamondStepSlider("Words per line", {"1", "2", "3", "4", "Auto"},
                                            {[&] { return index; }, [&](int i) { index = i; }}, {}, &holder));
    layout->addWidget(new PanelColorRow({"#FFFFFF", "#000000", "#FFD60A", "#FF375F", "#30D158", "#0A84FF", "#BF5AF280"},
                                        "#FFD60A", {}, &holder));
    holder.resize(300, 110);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    test::saveScreenshot(holder, "panel-controls");
}

using PanesWithPanelsTest = test::WorkspaceFixture;

// Checks that the panes fill their slots with the real panels, in the expected order, and pictures
// them in place.
TEST_F(PanesWithPanelsTest, TheInspectorAndTheLibraryShowThePanels)
{
    installToolPanels();
    Project project = projectWithClips("Panels", 2, 4);
    project.videoClips[0].color.saturation.base = 0.3;
    editor().loadProject(project);
    // The id is read back from the editor after loading, so the selection refers to the clip the
    // editor holds.
    editor().setSelection(Selection::videoClip(editor().project().videoClips[0].id));

    PropertiesPane inspector(*model, PropertiesPane::Tab::adjust);
    inspector.resize(300, 900);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    const QList<ToolPanelSlot*> panelSlots = inspector.sectionList()->panelSlots();
    // Stops the test if the count differs, since both slots are indexed next.
    ASSERT_EQ(panelSlots.size(), 2);
    EXPECT_NE(qobject_cast<AdjustPanel*>(panelSlots[0]->panel()), nullptr);
    EXPECT_NE(qobject_cast<FilterPanel*>(panelSlots[1]->panel()), nullptr);
    test::saveScreenshot(inspector, "inspector-adjust-tab");
    for (PropertiesPane::Tab tab : {PropertiesPane::Tab::video, PropertiesPane::Tab::animation}) {
        inspector.setTab(tab);
        // Gives the newly chosen tab a chance to build and lay out before it is pictured.
        QApplication::processEvents();
        test::saveScreenshot(inspector, "inspector-" + rawValue(tab).toLower() + "-tab");
    }
    // The loop ended on the animation tab, so the slots have to be fetched again: the list taken
    // earlier belongs to the adjust tab.
    EXPECT_NE(qobject_cast<KeyframePanel*>(inspector.sectionList()->panelSlots()[0]->panel()), nullptr);

    LibraryPane library(*model);
    library.setTab(LibraryPane::Tab::effects);
    library.resize(300, 500);
    library.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
    QApplication::processEvents();
    test::saveScreenshot(library, "library-effects-tab");
    // The factory is set on the class and not on one slot, so it would carry over into later tests
    // in the same process if it were not cleared.
    ToolPanelSlot::setFactory({});
}

} // namespace
} // namespace olvo
