#pragma once

// Saves what a widget shows as a PNG under <build dir>/screenshots/ so a
// reviewer can look at the screens without running the program.

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#ifndef OLVO_SCREENSHOT_DIR
#error "OLVO_SCREENSHOT_DIR is defined for every test by olvo_add_test"
#endif

namespace olvo::test {

inline QString saveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(OLVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const QPixmap pixmap = widget.grab();
    EXPECT_FALSE(pixmap.isNull()) << "nothing to grab for " << name.toStdString();
    EXPECT_TRUE(pixmap.save(path)) << "could not write " << path.toStdString();
    return path;
}

} // namespace olvo::test
