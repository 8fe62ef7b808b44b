#pragma once

// What the sheet tests share: fresh user defaults for each test.
#include "streaming/scenes/LiveSource.h"
#include "support/FreshSettings.h"
#include "ui/StudioStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace olvo::test {

inline void freshSheetSettings()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    clearSettingsOf(QStringLiteral("Olvo Sheets Tests %1.%2")
                        .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name())));
}

// The studio's dark look, as the program has it, for widgets and screenshots.
inline void studioLook()
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyStudioStyle(*application);
}

// A source of that name, box and kind.
inline LiveSource sheetSource(const QString& name, LiveBox frame, LiveSource::Kind kind = LiveSource::Kind::color)
{
    LiveSource made;
    made.name = name;
    made.kind = kind;
    made.frame = frame;
    return made;
}

} // namespace olvo::test
