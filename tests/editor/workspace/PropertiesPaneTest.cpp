#include "editor/workspace/PropertiesPane.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/KeyframeToggle.h"
#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"
#include "editor/workspace/ToolPanelSlot.h"

#include <QLabel>

namespace olvo {
namespace {

// One of every kind of item: main-track clips at 0 and 75.4 s, an overlay
// from 3 s, an audio clip, a text from 5 s and a sticker from 6 s.
class PropertiesPaneTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        Project project = Project::makeNew();
        project.videoClips.append(clip(0, 75.4, "a.mp4"));
        project.videoClips.append(clip(75.4, 4, "b.mp4"));
        OverlayClip overlay;
        overlay.video = clip(3, 2, "overlay.mp4");
        project.overlays.append(overlay);
        AudioClip audio;
        audio.assetID = mediaFile("song.m4a");
        audio.timelineRange = {0, 8};
        project.audioClips.append(audio);
        TextOverlay text;
        text.text = "Hello";
        text.timelineRange = {5, 2};
        text.followsClips = false;
        project.textOverlays.append(text);
        StickerOverlay sticker;
        sticker.timelineRange = {6, 2};
        project.stickers.append(sticker);
        editor().loadProject(project);
        this->project = editor().project();
        pane = std::make_unique<PropertiesPane>(*model);
        pane->resize(300, 700);
        pane->show();
    }

    QStringList shownSections() const
    {
        return pane->sectionList() ? pane->sectionList()->shownTitles() : QStringList();
    }

    bool toggleShown() const { return pane->keyframeToggle()->isVisibleTo(pane.get()); }

    Project project;
    std::unique_ptr<PropertiesPane> pane;
};

TEST_F(PropertiesPaneTest, NothingSelectedShowsTheProjectView)
{
    EXPECT_EQ(pane->header()->title(), "PROJECT");
    EXPECT_FALSE(pane->header()->detail());
    EXPECT_FALSE(toggleShown());
    EXPECT_EQ(pane->content(), PropertiesPane::Content::project);
    EXPECT_EQ(pane->tabBar(), nullptr);
    EXPECT_EQ(shownSections(), QStringList({"RATIO", "PROJECT"}));
    auto* help = pane->findChild<QLabel*>("paneHelpText");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), "Select something on the timeline to edit it. Add text, sound and effects from the "
                            "library on the left.");
    EXPECT_TRUE(help->wordWrap());
}

TEST_F(PropertiesPaneTest, EachKindOfSelectionHasItsHeaderAndSections)
{
    struct Case {
        Selection selection;
        QString title;
        std::optional<QString> detail;
        bool toggle;
        PropertiesPane::Content content;
        QStringList sections;
    };
    const QList<Case> cases{
        {Selection::videoClip(project.videoClips[1].id), "CLIP", QString("01:15"), true, PropertiesPane::Content::tabs,
         {"TRANSFORM & CROP", "TRANSITION IN", "BLEND", "MASK"}},
        {Selection::overlay(project.overlays[0].id), "OVERLAY", QString("00:03"), true, PropertiesPane::Content::tabs,
         {"TRANSFORM & CROP", "TRANSITION IN", "BLEND", "MASK"}},
        {Selection::audio(project.audioClips[0].id), "AUDIO", std::nullopt, false, PropertiesPane::Content::audio,
         {"VOLUME", "VOICE"}},
        {Selection::text(project.textOverlays[0].id), "TEXT", QString("00:05"), true, PropertiesPane::Content::text,
         {"TEXT", "KEYFRAMES"}},
        {Selection::sticker(project.stickers[0].id), "STICKER", QString("00:06"), true, PropertiesPane::Content::sticker,
         {"STICKER", "KEYFRAMES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        editor().setSelection(c.selection);
        EXPECT_EQ(pane->header()->title(), c.title);
        EXPECT_EQ(pane->header()->detail(), c.detail);
        EXPECT_EQ(toggleShown(), c.toggle);
        EXPECT_EQ(pane->content(), c.content);
        EXPECT_EQ(pane->tabBar() != nullptr, c.content == PropertiesPane::Content::tabs);
        EXPECT_EQ(shownSections(), c.sections);
    }
}

TEST_F(PropertiesPaneTest, TheTabStripListsFiveTabsAndEachShowsItsSections)
{
    editor().setSelection(Selection::videoClip(project.videoClips[0].id));
    ASSERT_NE(pane->tabBar(), nullptr);
    QStringList titles;
    for (const PaneTab& tab : pane->tabBar()->tabs()) {
        titles.append(tab.title);
        EXPECT_FALSE(tab.badge);
        EXPECT_TRUE(tab.enabled);
        EXPECT_FALSE(tab.help);
    }
    EXPECT_EQ(titles, QStringList({"Video", "Audio", "Speed", "Animation", "Adjust"}));
    EXPECT_EQ(pane->tabBar()->selection(), "Video");

    const QList<std::pair<QString, QStringList>> expected{
        {"Audio", {"VOLUME", "VOICE"}},
        {"Speed", {"SPEED"}},
        {"Animation", {"KEYFRAMES", "IN & OUT"}},
        {"Adjust", {"ADJUST", "FILTERS"}},
        {"Video", {"TRANSFORM & CROP", "TRANSITION IN", "BLEND", "MASK"}},
    };
    for (const auto& [tab, sections] : expected) {
        QTest::mouseClick(pane->tabBar()->button(tab), Qt::LeftButton);
        EXPECT_EQ(rawValue(pane->tab()), tab);
        EXPECT_EQ(shownSections(), sections) << tab.toStdString();
    }
    EXPECT_FALSE(fromRawValue<PropertiesPane::Tab>(QString("video"))) << "raw values are the titles";
}

TEST_F(PropertiesPaneTest, TheChosenTabOutlivesOtherSelections)
{
    editor().setSelection(Selection::videoClip(project.videoClips[0].id));
    QTest::mouseClick(pane->tabBar()->button("Adjust"), Qt::LeftButton);
    editor().setSelection(Selection::text(project.textOverlays[0].id));
    EXPECT_EQ(pane->tabBar(), nullptr);
    editor().setSelection(Selection::videoClip(project.videoClips[0].id));
    ASSERT_NE(pane->tabBar(), nullptr);
    EXPECT_EQ(pane->tabBar()->selection(), "Adjust");
    EXPECT_EQ(shownSections(), QStringList({"ADJUST", "FILTERS"}));
}

TEST_F(PropertiesPaneTest, ASelectionOfAMissingItemKeepsItsWordButShowsTheProjectView)
{
    const QUuid nowhere = QUuid::createUuid();
    for (const Selection selection : {Selection::videoClip(nowhere), Selection::overlay(nowhere),
                                      Selection::text(nowhere), Selection::audio(nowhere)}) {
        editor().setSelection(selection);
        EXPECT_EQ(pane->header()->title(), PropertiesPane::headerTitle(selection.kind()));
        EXPECT_NE(pane->header()->title(), "PROJECT");
        EXPECT_FALSE(pane->header()->detail());
        EXPECT_FALSE(toggleShown());
        EXPECT_EQ(pane->content(), PropertiesPane::Content::project);
    }
    // A sticker is the one kind whose sections stand without the item.
    editor().setSelection(Selection::sticker(nowhere));
    EXPECT_EQ(pane->header()->title(), "STICKER");
    EXPECT_EQ(shownSections(), QStringList({"STICKER", "KEYFRAMES"}));
}

TEST_F(PropertiesPaneTest, TheKeyframeToggleAddsAtThePlayheadAndRemovesWhenOnAKeyframe)
{
    editor().setSelection(Selection::overlay(project.overlays[0].id));
    editor().setPlayhead(4.0);
    KeyframeToggle* toggle = pane->keyframeToggle();
    EXPECT_FALSE(toggle->isOnKeyframe());
    EXPECT_EQ(toggle->toolTip(), "Add keyframe here (Alt+K)");

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(editor().undoStack().size(), 1) << "one undoable edit";
    // Written 1 s into the overlay, which starts at 3 s.
    EXPECT_EQ(editor().selectedItemKeyframeTimes(), QList<double>({4.0}));
    ASSERT_FALSE(editor().project().overlays[0].video.transform.scale.keyframes.isEmpty());
    EXPECT_DOUBLE_EQ(editor().project().overlays[0].video.transform.scale.keyframes[0].time, 1.0);
    EXPECT_TRUE(toggle->isOnKeyframe());
    EXPECT_EQ(toggle->toolTip(), "Remove keyframe here (Alt+K)");

    // Within 0.05 s counts as on the keyframe; the header follows the playhead.
    editor().setPlayhead(4.04);
    EXPECT_TRUE(toggle->isOnKeyframe());
    editor().setPlayhead(4.5);
    EXPECT_FALSE(toggle->isOnKeyframe());
    editor().setPlayhead(4.04);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(editor().selectedItemKeyframeTimes().isEmpty());
    EXPECT_FALSE(toggle->isOnKeyframe());
}

TEST_F(PropertiesPaneTest, PanelsNotMadeYetShowTheirPrompt)
{
    editor().setSelection(Selection::videoClip(project.videoClips[0].id));
    QTest::mouseClick(pane->tabBar()->button("Adjust"), Qt::LeftButton);
    const QList<ToolPanelSlot*> panels = pane->sectionList()->panelSlots();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->tool(), EditorTool::adjust);
    ASSERT_TRUE(panels[0]->shownPrompt());
    EXPECT_EQ(panels[0]->shownPrompt()->message, "Select a clip to adjust");
    EXPECT_EQ(panels[1]->shownPrompt()->message, "Select a clip to apply a filter");
}

TEST_F(PropertiesPaneTest, AnInstalledPanelFactoryTakesThePromptsPlace)
{
    ToolPanelSlot::setFactory([](EditorStore&, EditorTool tool, QWidget* parent) -> QWidget* {
        if (tool != EditorTool::speed)
            return nullptr;
        auto* panel = new QLabel("speed panel", parent);
        panel->setObjectName("speedPanel");
        return panel;
    });
    editor().setSelection(Selection::videoClip(project.videoClips[0].id));
    QTest::mouseClick(pane->tabBar()->button("Speed"), Qt::LeftButton);
    ToolPanelSlot::setFactory({});
    const QList<ToolPanelSlot*> panels = pane->sectionList()->panelSlots();
    ASSERT_EQ(panels.size(), 1);
    ASSERT_NE(panels[0]->panel(), nullptr);
    EXPECT_EQ(panels[0]->panel()->objectName(), "speedPanel");
    EXPECT_FALSE(panels[0]->shownPrompt());
}

} // namespace
} // namespace olvo
