// The side panes at the narrowest the window lets them be: every control and
// every text of what they show lies inside the pane, nothing runs past its
// right edge or is cut short.
#include "WorkspaceFixture.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PropertiesPane.h"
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
        Project project = Project::makeNew();
        VideoClip clip;
        clip.assetID = QStringLiteral("file:///nowhere/clip.mp4");
        clip.timelineRange = {0, 4};
        project.videoClips.append(clip);
        model->open(project);
        view = std::make_unique<EditorWorkspaceView>(*model);
        // The window at its smallest, the side panes at their narrowest.
        view->resize(1120, 720 - 44);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->topRow()->setSizes({EditorWorkspaceView::libraryWidth.minimum, 1120, EditorWorkspaceView::inspectorWidth.minimum});
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(40);
        }
    }

    std::unique_ptr<EditorWorkspaceView> view;
};

TEST_F(PanesAtTheirSmallestTest, TheInspectorsProjectViewFits)
{
    ASSERT_EQ(view->inspector()->width(), EditorWorkspaceView::inspectorWidth.minimum);
    ASSERT_EQ(view->inspector()->content(), PropertiesPane::Content::project);
    test::saveScreenshot(*view->inspector(), "inspector-project-narrowest");
    EXPECT_EQ(cutOff(*view->inspector()).join(QStringLiteral("; ")).toStdString(), "");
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

} // namespace
} // namespace olvo
