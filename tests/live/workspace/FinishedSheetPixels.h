#pragma once

// Checks the finished-stream sheet's choices on what its own window shows,
// as the window system holds it: QWidget::grab() paints the widgets afresh
// into an image of its own and would show them even on a window that never
// got a picture.

#include "engine/Theme.h"
#include "live/workspace/FinishedStreamSheet.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>

namespace olvo::test {

// What the window of `widget`'s top level shows.
inline QImage windowContents(QWidget& widget)
{
    QWidget* top = widget.window();
    return top->screen()->grabWindow(top->winId()).toImage();
}

// The colour the window shows at a point of `part`, in its coordinates.
inline QColor shownAt(const QImage& shown, QWidget& part, QPoint point)
{
    const QPoint inWindow = part.mapTo(part.window(), point);
    const qreal ratio = shown.devicePixelRatio();
    return shown.pixelColor(int(inWindow.x() * ratio), int(inWindow.y() * ratio));
}

inline bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// Whether some pixel of `part` on the window stands out from `ground`: its
// text or its face is drawn.
inline bool showsSomething(const QImage& shown, QWidget& part, const QColor& ground)
{
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor c = shownAt(shown, part, {x, y});
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                    + std::abs(c.blue() - ground.blue())
                > 120)
                return true;
        }
    return false;
}

// Waits until the sheet's window shows its ground, then expects every choice
// on it: the title, "Edit now" on the accent colour, the keep button on its
// raised face, "Not now", and the format picker when the stream had both.
inline void expectChoicesShown(FinishedStreamSheet& sheet, const QString& screenshot)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QImage shown;
    const bool painted = QTest::qWaitFor(
        [&] {
            shown = windowContents(sheet);
            return !shown.isNull() && near(shownAt(shown, sheet, {4, 4}), Theme::surface());
        },
        5000);
    ASSERT_TRUE(painted) << "the sheet's window shows no ground: "
                         << (shown.isNull() ? QStringLiteral("nothing") : shownAt(shown, sheet, {4, 4}).name())
                                .toStdString();
    QAbstractButton& edit = *sheet.editButton();
    // Left of the symbol and the title, inside the rounded face.
    EXPECT_TRUE(near(shownAt(shown, edit, {20, edit.height() / 2}), Theme::accent()))
        << shownAt(shown, edit, {20, edit.height() / 2}).name().toStdString();
    EXPECT_TRUE(showsSomething(shown, edit, Theme::accent())) << "no title on Edit now";
    QPushButton& keep = *sheet.keepButton();
    EXPECT_TRUE(near(shownAt(shown, keep, {16, keep.height() / 2}), Theme::raised()))
        << shownAt(shown, keep, {16, keep.height() / 2}).name().toStdString();
    EXPECT_TRUE(showsSomething(shown, keep, Theme::raised())) << "no title on the keep button";
    EXPECT_TRUE(showsSomething(shown, *sheet.notNowButton(), Theme::surface())) << "no Not now";
    EXPECT_TRUE(showsSomething(shown, *sheet.subtitle(), Theme::surface())) << "no subtitle";
    for (QAbstractButton* segment : sheet.formatSegments())
        EXPECT_TRUE(showsSomething(shown, *segment, Theme::surface())) << segment->text().toStdString();
    const QString folder = QStringLiteral(OLVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    shown.save(folder + u'/' + screenshot + QStringLiteral(".png"));
}

} // namespace olvo::test
