// The tool panel router: what each of the 29 tools shows in its place.
#include "PanelTestSupport.h"
#include "editor/panels/PanelBody.h"
#include "editor/panels/SoundPanel.h"
#include "editor/panels/TextPanel.h"
#include "editor/panels/VoiceEffectsPanel.h"
#include "editor/panels/VolumePanel.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PaneSectionList.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/WorkspaceFixture.h"
#include "support/Screenshot.h"
#include "editor/panels/ToolPanelContent.h"
#include "editor/panels/ToolPanels.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "ui/PanelPrompt.h"

#include <QVBoxLayout>

namespace olvo {
namespace {

using Route = ToolPanelContent::Route;

using ToolPanelContentTest = test::PanelFixture;

// Each table row is checked twice: first against what route() and panelName() answer for the tool,
// then against the widget that make() builds for it. A failed ASSERT ends the whole test, so the
// tools after that row are not looked at.
TEST_F(ToolPanelContentTest, EveryToolHasItsPlace)
{
    struct Case {
        EditorTool tool;
        Route route;
        // Compared with EXPECT_STREQ, which tells a null pointer from "", so panelName() has to
        // return an empty string for the prompt and empty routes.
        const char* panel; // the class the router shows, for panel routes
    };
    // Rows stand in the order of the enumeration, because the loop compares row i with
    // allCases()[i]. A new tool needs a row at the same position; aspectRatio is the one row whose
    // panel sits inside a PanelBody.
    const Case cases[] = {
        {EditorTool::edit, Route::prompt, ""},
        {EditorTool::autoTrim, Route::panel, "AutoTrimPanel"},
        {EditorTool::sound, Route::panel, "SoundPanel"},
        {EditorTool::text, Route::panel, "TextPanel"},
        {EditorTool::effects, Route::panel, "EffectsPanel"},
        {EditorTool::magic, Route::panel, "MagicPanel"},
        {EditorTool::captions, Route::panel, "CaptionsPanel"},
        {EditorTool::overlay, Route::panel, "OverlayPanel"},
        {EditorTool::stickers, Route::panel, "StickerPanel"},
        {EditorTool::filters, Route::panel, "FilterPanel"},
        {EditorTool::adjust, Route::panel, "AdjustPanel"},
        {EditorTool::split, Route::empty, ""},
        {EditorTool::duplicate, Route::empty, ""},
        {EditorTool::replace, Route::panel, "ReplacePanel"},
        {EditorTool::remove, Route::empty, ""},
        {EditorTool::speed, Route::panel, "SpeedPanel"},
        {EditorTool::crop, Route::panel, "CropPanel"},
        {EditorTool::animation, Route::panel, "AnimationPanel"},
        {EditorTool::keyframes, Route::panel, "KeyframePanel"},
        {EditorTool::mask, Route::panel, "MaskPanel"},
        {EditorTool::blend, Route::panel, "BlendPanel"},
        {EditorTool::volume, Route::panel, "VolumePanel"},
        {EditorTool::reverse, Route::empty, ""},
        {EditorTool::freeze, Route::empty, ""},
        {EditorTool::aspectRatio, Route::panelInBody, "AspectRatioPanel"},
        {EditorTool::canvas, Route::panel, "CanvasPanel"},
        {EditorTool::voiceEffects, Route::panel, "VoiceEffectsPanel"},
        {EditorTool::transitions, Route::panel, "TransitionPanel"},
        {EditorTool::settings, Route::panel, "SettingsPanel"},
    };
    // Has to stop the test, since the loop indexes allCases() by row and a longer table would read
    // past its end.
    ASSERT_EQ(std::size(cases), allCases<EditorTool>().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string name = rawValue(c.tool).toStdString();
        EXPECT_EQ(c.tool, allCases<EditorTool>()[i]) << "the table follows the enumeration";
        EXPECT_EQ(ToolPanelContent::route(c.tool), c.route) << name;
        EXPECT_STREQ(ToolPanelContent::panelName(c.tool), c.panel) << name;

        // With a null parent the widget belongs to the unique_ptr alone and goes away at the end
        // of the turn, so no row sees the widget of another.
        std::unique_ptr<QWidget> made(ToolPanelContent::make(*store, c.tool, nullptr));
        switch (c.route) {
        case Route::prompt: {
            // The cast gives null for a missing widget as well as for one of another class, so a
            // single ASSERT covers both.
            auto* body = qobject_cast<PanelBody*>(made.get());
            ASSERT_NE(body, nullptr) << name;
            EXPECT_FALSE(body->scrolls());
            EXPECT_FALSE(body->tall());
            auto* prompt = body->findChild<PanelPrompt*>();
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->message(), "Select a clip in the timeline to trim,\nsplit or restyle it");
            EXPECT_EQ(prompt->systemImage(), "scissors");
            break;
        }
        case Route::empty:
            // An empty route still hands out a widget. children() counts layouts as well as
            // widgets, so even an unused layout would fail the next check.
            ASSERT_NE(made, nullptr) << name;
            EXPECT_TRUE(made->children().isEmpty()) << name << ": no prompt, no panel body";
            EXPECT_EQ(qobject_cast<PanelBody*>(made.get()), nullptr);
            break;
        case Route::panel:
        case Route::panelInBody: {
            // A panel that this build makes is of the class the table names;
            // the others are made where their panels live.
            QWidget* panel = made.get();
            // Unwraps the body so that both panel routes share the checks below. A null widget
            // skips this and lands in the else branch.
            if (panel && c.route == Route::panelInBody) {
                auto* body = qobject_cast<PanelBody*>(panel);
                ASSERT_NE(body, nullptr) << name;
                EXPECT_FALSE(body->scrolls());
                EXPECT_FALSE(body->tall());
                // The panel has to be the first entry of the body's column. widget() is null for a
                // spacer or a nested layout, which would send the row to the else branch.
                panel = body->column()->itemAt(0)->widget();
            }
            if (panel) {
                // The meta-object reports the class with its namespace while the table holds the
                // bare name: "SoundPanel" is compared as "olvo::SoundPanel".
                EXPECT_EQ(QString::fromLatin1(panel->metaObject()->className()), "olvo::" + QString::fromLatin1(c.panel))
                    << name;
                // A second instance, owned separately and compared by class only, since each call
                // makes its own widget.
                std::unique_ptr<QWidget> direct(makeToolPanel(*store, c.tool, nullptr));
                ASSERT_NE(direct, nullptr) << name << ": the router's panel comes from makeToolPanel";
                EXPECT_STREQ(direct->metaObject()->className(), panel->metaObject()->className());
            } else {
                // When the router makes nothing, makeToolPanel() must make nothing either;
                // otherwise the router would be dropping a panel. The unique_ptr frees a panel
                // that turns up against expectation.
                EXPECT_EQ(std::unique_ptr<QWidget>(makeToolPanel(*store, c.tool, nullptr)), nullptr) << name;
            }
            break;
        }
        }
    }
    // The loop accepts null for a panel route, so this line insists that the sound panel is really
    // built. The std::string on the right makes the comparison one of text, not of pointers.
    EXPECT_EQ(std::unique_ptr<QWidget>(ToolPanelContent::make(*store, EditorTool::sound, nullptr))->metaObject()->className(),
              std::string("olvo::SoundPanel"));
}

TEST_F(ToolPanelContentTest, ThePanelPlacesShowWhatTheRouterMakes)
{
    // Installed before the slots are built, so that the factory is there when they need it.
    installToolPanels();
    ToolPanelSlot sound(*store, EditorTool::sound);
    ToolPanelSlot stickers(*store, EditorTool::stickers);
    ToolPanelSlot edit(*store, EditorTool::edit);
    ToolPanelSlot split(*store, EditorTool::split);
    // The factory is static and would stay in place for later tests in the same process. The slots
    // must keep their panels after it is gone, as the checks below read them.
    ToolPanelSlot::setFactory({});
    EXPECT_STREQ(sound.panel()->metaObject()->className(), "olvo::SoundPanel");
    EXPECT_STREQ(stickers.panel()->metaObject()->className(), "olvo::StickerPanel");
    // Edit and split have no panel class in the table above, yet their slots hold a widget: the
    // prompt for one, a childless widget for the other.
    EXPECT_NE(edit.panel()->findChild<PanelPrompt*>(), nullptr);
    EXPECT_TRUE(split.panel()->children().isEmpty());
    EXPECT_FALSE(sound.shownPrompt());
}

TEST_F(ToolPanelContentTest, APanelMadeAfreshStartsFromItsOwnState)
{
    // Switching a place to another tool and back makes the panel anew.
    std::unique_ptr<QWidget> first(ToolPanelContent::make(*store, EditorTool::sound, nullptr));
    auto* sound = qobject_cast<SoundPanel*>(first.get());
    ASSERT_NE(sound, nullptr);
    // Differs from the music tab expected at the end, so state carried over from the old panel
    // would show.
    sound->setTab(SoundPanel::Tab::voiceover);
    // The new panel is made before reset() deletes the old one, so both exist for a moment. From
    // here on the pointer sound dangles, which is why the last check casts first.get() again.
    first.reset(ToolPanelContent::make(*store, EditorTool::volume, nullptr));
    first.reset(ToolPanelContent::make(*store, EditorTool::sound, nullptr));
    EXPECT_EQ(qobject_cast<SoundPanel*>(first.get())->tab(), SoundPanel::Tab::music);
}

using RoutedPanesTest = test::WorkspaceFixture;

// Follows the panels through the real panes: a selected voiceover fills the inspector's audio tab,
// then the library is switched between two of its tabs.
TEST_F(RoutedPanesTest, TheInspectorAndTheLibraryShowTheRoutedPanels)
{
    installToolPanels();
    Project project = projectWithClips("Routed", 2, 4);
    AudioClip voice;
    voice.kind = AudioKind::voiceover;
    voice.title = QStringLiteral("Voiceover");
    voice.assetID = QStringLiteral("file:///media/voice.m4a");
    voice.timelineRange = {0, 3};
    project.audioClips.append(voice);
    editor().loadProject(project);
    // Comes after loading, because the selection names the clip by an id that must be in the
    // project. append() copied the clip with its id, so voice.id still matches.
    editor().setSelection(Selection::audio(voice.id));

    PropertiesPane inspector(*model, PropertiesPane::Tab::audio);
    inspector.resize(300, 700);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QApplication::processEvents();
    const QList<ToolPanelSlot*> panelSlots = inspector.sectionList()->panelSlots();
    // Guards the two indexed reads below, which also fix the order: volume first, voice effects
    // second.
    ASSERT_EQ(panelSlots.size(), 2);
    EXPECT_NE(qobject_cast<VolumePanel*>(panelSlots[0]->panel()), nullptr);
    EXPECT_NE(qobject_cast<VoiceEffectsPanel*>(panelSlots[1]->panel()), nullptr);
    test::saveScreenshot(inspector, "inspector-audio-clip");

    LibraryPane library(*model);
    library.resize(300, 560);
    library.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
    for (LibraryPane::Tab tab : {LibraryPane::Tab::audio, LibraryPane::Tab::text}) {
        library.setTab(tab);
        QApplication::processEvents();
        // Looked up again after every switch of tab, as the content belongs to the tab now shown.
        auto* slot = library.content()->findChild<ToolPanelSlot*>();
        ASSERT_NE(slot, nullptr);
        EXPECT_NE(slot->panel(), nullptr);
        test::saveScreenshot(library, "library-" + rawValue(tab).toLower() + "-tab");
    }
    // The loop ends on the text tab, so that is the content still showing here.
    EXPECT_NE(qobject_cast<TextPanel*>(library.content()->findChild<ToolPanelSlot*>()->panel()), nullptr);
    ToolPanelSlot::setFactory({});
}

} // namespace
} // namespace olvo
