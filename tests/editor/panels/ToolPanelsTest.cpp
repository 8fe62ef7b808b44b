/*
 * Checks the panels that makeToolPanel() builds for tools that edit a selected item, and the
 * factory that puts such panels into slots. A table gives each tool's prompt and layout; one panel
 * per tool then stays alive while the store's selection changes under it, and has to switch
 * between prompt and content by itself. Action tools must yield no panel. The slot test installs
 * the shared factory, builds its slots and clears the factory again, in that order.
 */
#include "editor/panels/ToolPanels.h"

#include "PanelTestSupport.h"
#include "editor/panels/EffectsPanel.h"
#include "editor/panels/PanelBody.h"
#include "editor/panels/ToolPanelBase.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "ui/PanelPrompt.h"

namespace olvo {
namespace {

using ToolPanelsTest = test::PanelFixture;

// What each panel shows for each kind of selection: its prompt, or its
// content (the keyframe panel also animates texts and stickers).
TEST_F(ToolPanelsTest, EveryPanelShowsItsPromptUntilThereIsSomethingToEdit)
{
    struct Case {
        EditorTool tool;
        QString prompt;
        // Without a value the height is left unchecked.
        std::optional<int> promptHeight;
        bool scrolls;
    };
    const QList<Case> cases{
        {EditorTool::adjust, "Select a clip to adjust", 176, true},
        {EditorTool::animation, "Select a clip to animate", std::nullopt, false},
        {EditorTool::blend, "Select a clip to blend", std::nullopt, false},
        {EditorTool::crop, "Select a clip to crop", 176, true},
        {EditorTool::filters, "Select a clip to apply a filter", std::nullopt, false},
        {EditorTool::keyframes, "Select a clip, text or sticker to animate it", 176, true},
        {EditorTool::mask, "Select a clip to mask", 236, true},
        {EditorTool::speed, "Select a clip to change its speed", std::nullopt, false},
        {EditorTool::replace, "Select a clip to replace", std::nullopt, false},
    };
    const Project& p = project();
    // The flag says whether the selection names an existing item that at least one of these panels
    // can edit. Audio is therefore false although its clip exists.
    const QList<std::pair<Selection, bool>> selections{
        {Selection(), false},
        {Selection::audio(p.audioClips[0].id), false},
        {Selection::text(p.textOverlays[0].id), true},
        {Selection::sticker(p.stickers[0].id), true},
        {Selection::videoClip(QUuid::createUuid()), false}, // an item that is gone
        {Selection::videoClip(p.videoClips[1].id), true},
        {Selection::overlay(p.overlays[0].id), true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> widget(makeToolPanel(*store, c.tool, nullptr));
        auto* panel = qobject_cast<ToolPanelBase*>(widget.get());
        ASSERT_NE(panel, nullptr) << rawValue(c.tool).toStdString();
        EXPECT_EQ(panel->prompt()->message(), c.prompt);
        EXPECT_EQ(panel->body()->scrolls(), c.scrolls);
        if (c.promptHeight) {
            // Equal minimum and maximum mean a fixed height.
            EXPECT_EQ(panel->prompt()->minimumHeight(), *c.promptHeight);
            EXPECT_EQ(panel->prompt()->maximumHeight(), *c.promptHeight);
        }
        for (const auto& [selection, isItem] : selections) {
            store->setSelection(selection);
            const bool keyframes = c.tool == EditorTool::keyframes;
            const bool isClip = selection.kind() == Selection::Kind::videoClip || selection.kind() == Selection::Kind::overlay;
            // A text has isItem true and isClip false, so only the keyframe panel edits it. The
            // vanished video clip has isClip true but isItem false, so every panel keeps its
            // prompt.
            const bool edits = isItem && (keyframes || isClip);
            EXPECT_EQ(panel->showsContent(), edits)
                << rawValue(c.tool).toStdString() << " with selection kind " << int(selection.kind());
            // The panel is never shown, so isVisible() would be false in either state; isHidden()
            // tells whether the prompt itself was hidden.
            EXPECT_EQ(panel->prompt()->isHidden(), edits);
        }
        // The last selection was an overlay; clearing it lets the next tool's panel start with
        // nothing selected.
        store->setSelection(Selection());
    }
    for (EditorTool action : {EditorTool::split, EditorTool::duplicate, EditorTool::remove, EditorTool::reverse,
                              EditorTool::freeze})
        EXPECT_EQ(makeToolPanel(*store, action, nullptr), nullptr) << "an action tool has no panel";
}

TEST_F(ToolPanelsTest, TheInstalledFactoryFillsThePanelPlaces)
{
    installToolPanels();
    ToolPanelSlot adjust(*store, EditorTool::adjust);
    ToolPanelSlot mask(*store, EditorTool::mask);
    ToolPanelSlot::setFactory({});
    EXPECT_NE(qobject_cast<ToolPanelBase*>(adjust.panel()), nullptr);
    EXPECT_FALSE(adjust.shownPrompt());
    EXPECT_NE(qobject_cast<ToolPanelBase*>(mask.panel()), nullptr);
    EXPECT_FALSE(mask.shownPrompt());
}

} // namespace
} // namespace olvo
