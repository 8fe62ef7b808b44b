// Pictures of the mask, transition, speed, replace, ratio, canvas, settings,
// magic and overlay panels for review, saved with the other screenshots.
#include "PanelTestSupport.h"
#include "editor/panels/RatioPanel.h"
#include "editor/panels/MaskPanel.h"
#include "editor/panels/OverlayPanel.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/ProjectPanels.h"
#include "editor/panels/ReplacePanel.h"
#include "editor/panels/SpeedPanel.h"
#include "editor/panels/ToolPanels.h"
#include "editor/panels/TransitionPanel.h"
#include "support/Screenshot.h"

namespace olvo {
namespace {

// Loads prepared projects into the fixture's store, sets the selection and the playhead, then
// shows one panel after another and saves its picture. The panels take their content from the
// store, so the order of loading, selecting and shooting decides what a picture shows. Apart from
// one check that the mask panel has content, the tests assert nothing themselves. The shoot helper
// serves panels that need no further setup once shown; the others are built and saved step by
// step.
class ClipAndProjectPanelScreenshotTest : public test::PanelFixture {
protected:
    // Hands the panel back so that a test can check it. When the result is dropped, the panel is
    // destroyed at the end of that statement, before the next one is shown.
    template <typename Panel>
    std::unique_ptr<Panel> shoot(const QString& name)
    {
        auto panel = show<Panel>();
        test::saveScreenshot(*panel, name);
        return panel;
    }
};

TEST_F(ClipAndProjectPanelScreenshotTest, ClipPanels)
{
    Project p = project();
    VideoClip& clip = p.videoClips[0];
    clip.mask.shape = MaskShape::heart;
    clip.mask.feather.base = 0.2;
    clip.mask.rotation.setKeyframe(0.4, 1);
    clip.chromaKey.isEnabled = true;
    clip.removeBackground = true;
    clip.speed = 2;
    // 5 s of media at speed 2 last 2.5 s. The range is written by hand because setting the speed
    // field does not touch it.
    clip.timelineRange.duration = 2.5;
    p.videoClips[1].transitionIn = {TransitionKind::dissolve, 0.8};
    p.rippleMainTrack();
    store->loadProject(p);
    selectFirstClip();
    store->setPlayhead(1);

    EXPECT_TRUE(shoot<MaskPanel>("panel-mask")->showsContent());
    shoot<TransitionPanel>("panel-transition-first-clip");
    store->setSelection(Selection::videoClip(project().videoClips[1].id));
    shoot<TransitionPanel>("panel-transition");
    selectFirstClip();
    shoot<SpeedPanel>("panel-speed");
    {
        // The mode has to change before the picture is taken, so shoot cannot be used here.
        auto curve = show<SpeedPanel>();
        curve->setMode(SpeedPanel::Mode::curve);
        relayout(*curve);
        test::saveScreenshot(*curve, "panel-speed-curve");
    }
    shoot<ReplacePanel>("panel-replace");
    store->setSelection(Selection::overlay(project().overlays[0].id));
    shoot<SpeedPanel>("panel-speed-overlay");
    shoot<ReplacePanel>("panel-replace-overlay");
    store->setSelection(Selection());
    shoot<MaskPanel>("panel-mask-empty");
}

TEST_F(ClipAndProjectPanelScreenshotTest, ProjectPanels)
{
    std::unique_ptr<QWidget> ratio(makeToolPanel(*store, EditorTool::aspectRatio, nullptr));
    ratio->resize(300, ratio->sizeHint().height());
    ratio->setAutoFillBackground(true);
    QPalette palette = ratio->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    ratio->setPalette(palette);
    ratio->show();
    test::saveScreenshot(*ratio, "panel-aspect-ratio");
    shoot<CanvasPanel>("panel-canvas");
    shoot<SettingsPanel>("panel-settings");
    shoot<MagicPanel>("panel-magic");

    Project p = project();
    OverlayClip second = p.overlays[0];
    // With the first overlay's id the copy could not be told apart when it is selected by id
    // below.
    second.id = QUuid::createUuid();
    second.layer = 2;
    second.video.timelineRange = {0, 12};
    p.overlays.append(second);
    store->loadProject(p);
    store->setSelection(Selection::overlay(second.id));
    shoot<OverlayPanel>("panel-overlay");
    p.overlays.clear();
    store->loadProject(p);
    shoot<OverlayPanel>("panel-overlay-empty");
}

} // namespace
} // namespace olvo
