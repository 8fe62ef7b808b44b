// The side panes at the narrowest the window lets them be: every control and
// every text of what they show lies inside the pane, nothing runs past its
// right edge or is cut short.
#include "WorkspaceFixture.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/PaneSectionList.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "editor/panels/AutoTrimPanel.h"
#include "editor/panels/AutoTrimRows.h"
#include "editor/panels/ToolPanels.h"
#include "platform/media/MediaFixtures.h"
#include "support/Screenshot.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>

namespace olvo {
namespace {

// Visible widgets under `pane` that reach past its right edge, and labels on
// one line whose text is wider than they are.
QStringList cutOff(QWidget& pane)
{
    QStringList found;
    const QRect bounds = pane.rect();
    for (QWidget* widget : pane.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&pane) || widget->width() <= 0)
            continue;
        // A scrolling strip's content may be wider than the strip: what
        // counts is the strip itself.
        bool insideScroller = false;
        for (QWidget* up = widget->parentWidget(); up && up != &pane; up = up->parentWidget())
            if (auto* scroller = qobject_cast<QAbstractScrollArea*>(up); scroller && scroller->viewport()->isAncestorOf(widget)
                && scroller->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && scroller->height() < 60)
                insideScroller = true;
        if (insideScroller)
            continue;
        const QRect at(widget->mapTo(&pane, QPoint(0, 0)), widget->size());
        const QString name = QString::fromLatin1(widget->metaObject()->className()) + u' '
            + (qobject_cast<QLabel*>(widget) ? u'"' + qobject_cast<QLabel*>(widget)->text().left(40) + u'"' : widget->objectName());
        if (at.right() > bounds.right() + 1)
            found << name + QStringLiteral(" reaches %1 of %2").arg(at.right()).arg(bounds.right());
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap() && !label->text().isEmpty()
            && !label->text().contains(u'<') && !label->text().contains(u'\n')) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width() + 1)
                found << name + QStringLiteral(" needs %1 of %2").arg(needed).arg(label->contentsRect().width());
        }
        if (auto* button = qobject_cast<QPushButton*>(widget); button && !button->text().isEmpty()) {
            const int needed = button->fontMetrics().horizontalAdvance(button->text());
            if (needed > button->width() + 1)
                found << QStringLiteral("QPushButton \"%1\" needs %2 of %3").arg(button->text()).arg(needed).arg(button->width());
        }
    }
    return found;
}

class PanesAtTheirSmallestTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        test::WorkspaceFixture::SetUp();
        // The real tool panels, so that every section card and library tab
        // holds what the program shows in it.
        installToolPanels();
        Project project = Project::makeNew();
        VideoClip clip;
        test::CountingVideo spec;
        spec.seconds = 4;
        clip.assetID = mediaReference(QUrl::fromLocalFile(test::countingVideo(spec)));
        clip.timelineRange = {0, 4};
        project.videoClips.append(clip);
        TextOverlay text;
        text.text = QStringLiteral("A title that runs on");
        text.timelineRange = {0.5, 2};
        project.textOverlays.append(text);
        // Two captions that overlap: the captions panel offers to fix them
        // and to remove them all.
        for (double start : {1.0, 1.5}) {
            TextOverlay caption;
            caption.text = QStringLiteral("words said here");
            caption.timelineRange = {start, 1};
            caption.isCaption = true;
            project.textOverlays.append(caption);
        }
        StickerOverlay sticker;
        sticker.timelineRange = {1, 2};
        project.stickers.append(sticker);
        AudioClip audio;
        audio.assetID = clip.assetID;
        audio.title = QStringLiteral("A song with a long name");
        audio.timelineRange = {0, 4};
        project.audioClips.append(audio);
        model->open(project);
        view = std::make_unique<EditorWorkspaceView>(*model);
        // The window at its smallest, the side panes at their narrowest.
        view->resize(1120, 720 - 44);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->topRow()->setSizes({EditorWorkspaceView::libraryWidth.minimum, 1120, EditorWorkspaceView::inspectorWidth.minimum});
        settle();
    }

    void TearDown() override
    {
        view.reset();
        ToolPanelSlot::setFactory({});
        test::WorkspaceFixture::TearDown();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(40);
        }
    }

    // An analysis of the timeline as AI trim keeps it, with a suggestion of
    // each kind and a script of many words; made before the last edit, so
    // that the panel offers to analyse again.
    TranscriptAnalysis analysis() const
    {
        TranscriptAnalysis made;
        const QStringList words = QStringLiteral(
            "so um I think that we should really go now before the light goes and the long shadows of the "
            "afternoon reach across the whole valley uh extraordinarily").split(u' ');
        for (qsizetype i = 0; i < words.size(); ++i)
            made.words.append({words[i], 0.1 * double(i), 0.1 * double(i) + 0.08});
        for (TrimSuggestion::Kind kind : allCases<TrimSuggestion::Kind>()) {
            TrimSuggestion suggestion;
            suggestion.kind = kind;
            suggestion.start = 0.5 * double(made.suggestions.size());
            suggestion.end = suggestion.start + 0.3;
            suggestion.text = QStringLiteral("“um” and what came after it");
            suggestion.reason = QStringLiteral("A long reason given for this cut, longer than the pane is wide");
            made.suggestions.append(suggestion);
        }
        made.purpose = QStringLiteral("A walk through the valley before sunset");
        made.revision = model->store().revision() - 1;
        return made;
    }

    std::unique_ptr<EditorWorkspaceView> view;
};

TEST_F(PanesAtTheirSmallestTest, TheInspectorsProjectViewFits)
{
    ASSERT_EQ(view->inspector()->width(), EditorWorkspaceView::inspectorWidth.minimum);
    ASSERT_EQ(view->inspector()->content(), PropertiesPane::Content::project);
    // The cards hold their panels.
    for (ToolPanelSlot* slot : view->inspector()->sectionList()->panelSlots())
        EXPECT_TRUE(slot->panel()) << int(slot->tool());
    test::saveScreenshot(*view->inspector(), "inspector-project-narrowest");
    EXPECT_EQ(cutOff(*view->inspector()).join(QStringLiteral("; ")).toStdString(), "");
}

TEST_F(PanesAtTheirSmallestTest, TheInspectorFitsForEveryKindOfSelection)
{
    EditorStore& store = model->store();
    const Project& project = store.project();
    // A clip under each of its tabs, then a text, a sticker and a sound.
    store.setSelection(Selection::videoClip(project.videoClips.first().id));
    settle();
    ASSERT_EQ(view->inspector()->content(), PropertiesPane::Content::tabs);
    for (PropertiesPane::Tab tab : allCases<PropertiesPane::Tab>()) {
        view->inspector()->setTab(tab);
        settle();
        const QString name = QStringLiteral("inspector-clip-narrowest-") + rawValue(tab);
        test::saveScreenshot(*view->inspector(), name);
        EXPECT_EQ(cutOff(*view->inspector()).join(QStringLiteral("; ")).toStdString(), "") << name.toStdString();
    }
    const std::pair<Selection, QString> others[] = {
        {Selection::text(project.textOverlays.first().id), QStringLiteral("text")},
        {Selection::sticker(project.stickers.first().id), QStringLiteral("sticker")},
        {Selection::audio(project.audioClips.first().id), QStringLiteral("audio")},
    };
    for (const auto& [selection, name] : others) {
        store.setSelection(selection);
        settle();
        ASSERT_NE(view->inspector()->content(), PropertiesPane::Content::project) << name.toStdString();
        test::saveScreenshot(*view->inspector(), QStringLiteral("inspector-narrowest-") + name);
        EXPECT_EQ(cutOff(*view->inspector()).join(QStringLiteral("; ")).toStdString(), "") << name.toStdString();
    }
}

TEST_F(PanesAtTheirSmallestTest, EveryLibraryTabFits)
{
    ASSERT_EQ(view->library()->width(), EditorWorkspaceView::libraryWidth.minimum);
    for (LibraryPane::Tab tab : allCases<LibraryPane::Tab>()) {
        view->library()->setTab(tab);
        settle();
        const QString name = rawValue(tab);
        test::saveScreenshot(*view->library(), QStringLiteral("library-narrowest-") + name);
        EXPECT_EQ(cutOff(*view->library()).join(QStringLiteral("; ")).toStdString(), "") << name.toStdString();
    }
}

// AI trim with an analysis the timeline has moved on from: "Analyse again",
// the suggestions and the script's last words all lie inside the pane.
TEST_F(PanesAtTheirSmallestTest, AnAnalysisInAITrimFits)
{
    model->store().setTranscriptAnalysis(analysis());
    view->library()->setTab(LibraryPane::Tab::aiTrim);
    settle();
    auto* panel = view->library()->findChild<AutoTrimPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->analyseAgainButton()->isVisibleTo(view->library()));
    for (AutoTrimPanel::Mode mode : {AutoTrimPanel::Mode::suggestions, AutoTrimPanel::Mode::script}) {
        panel->setMode(mode);
        settle();
        const QString name = QStringLiteral("library-narrowest-ai-trim-") + (mode == AutoTrimPanel::Mode::script ? "script" : "suggestions");
        test::saveScreenshot(*view->library(), name);
        EXPECT_EQ(cutOff(*view->library()).join(QStringLiteral("; ")).toStdString(), "") << name.toStdString();
    }
    ASSERT_TRUE(panel->script());
}

} // namespace
} // namespace olvo
