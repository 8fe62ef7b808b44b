#pragma once

// What the dock tests share: fresh user defaults per test, the studio's
// look, colours read back from labels and pixels, clicks on rows and the
// actions of menus found by their titles.
#include "live/docks/DockRow.h"
#include "support/FreshSettings.h"
#include "ui/StudioStyle.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace olvo::test {

inline void freshDockSettings()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    clearSettingsOf(QStringLiteral("Olvo Docks Tests %1.%2")
                        .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name())));
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyStudioStyle(*application);
}

// The colour a label's text is drawn in.
inline QColor textColour(QLabel* label)
{
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

inline bool sameColour(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A single click on a row, reported once the double-click time has passed.
inline void clickRow(DockRow* row)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QTest::qWait(QApplication::doubleClickInterval() + 60);
}

inline void doubleClickRow(DockRow* row)
{
    // What the window system sends: press, release, double click, release.
    const QPoint middle(row->width() / 2, row->height() / 2);
    QTest::mouseClick(row, Qt::LeftButton, {}, middle);
    QMouseEvent second(QEvent::MouseButtonDblClick, middle, row->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(row, &second);
    QTest::mouseRelease(row, Qt::LeftButton, {}, middle);
    QTest::qWait(QApplication::doubleClickInterval() + 60);
}

// The action found by its titles through submenus ("Transform", "Centre");
// null when there is none.
inline QAction* menuAction(QMenu& menu, const QStringList& path)
{
    QMenu* current = &menu;
    for (qsizetype i = 0; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : current->actions())
            if (action->text() == path[i])
                found = action;
        if (!found)
            return nullptr;
        if (i + 1 == path.size())
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

// The titles of a menu's items, "---" for a divider.
inline QStringList menuTitles(const QMenu& menu)
{
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("---") : action->text());
    return titles;
}

} // namespace olvo::test
